// The working memory of one song's composition: which note starts where,
// what sounds on every step, the list of all notes and the queue of places
// where new notes may grow.
#pragma once

#include <cmath>
#include <deque>
#include <utility>
#include <vector>

#include "library/tree.h"

namespace compose {

// A note as stored per step and track.
struct NoteRecord {
  double frequency = 0.0;  // Hz
  double duration = 0.0;   // seconds, within 0 .. 4
  double volume = 0.0;     // linear
  bool operator==(const NoteRecord&) const = default;
};

// What a track sounds on one step.
struct SoundPair {
  double frequency = 0.0;  // Hz, 0 on linger steps
  double volume = 0.0;     // envelope times note volume plus linger spread
  bool operator==(const SoundPair&) const = default;
};

// The note that proposed an insertion target.
struct ParentNote {
  double duration = 0.0;  // seconds
  double volume = 0.0;
  int level = 0;          // level of its start step
  int track = 0;
  int position = 0;       // start step
};

// A place where a new note may start, and the note that proposed it.
struct InsertionTarget {
  int inst = 0;
  int position = 0;  // step, possibly outside the song
  ParentNote parent;
};

// (position, track) of one note.
using NoteRef = std::pair<int, int>;

struct SongState {
  std::vector<library::Tree<NoteRecord>> note_ar;  // per step: track -> note starting there
  std::vector<library::Tree<SoundPair>> sound_ar;  // per step: track -> what it sounds there
  std::vector<NoteRef> note_collection;            // entries 0 .. total_note_count - 1 are live
  int total_note_count = 0;
  std::deque<InsertionTarget> note_q;              // head at the front
  std::vector<double> window_scratch;              // addNote's working window, reused between notes
  // Whether every frequency and volume sound_ar has held was finite, the
  // frequencies not negative: once not, it stays false for the song.
  bool sound_all_finite = true;

  SongState(int song_steps, int note_cap)
      : note_ar(static_cast<size_t>(song_steps)),
        sound_ar(static_cast<size_t>(song_steps)),
        note_collection(static_cast<size_t>(note_cap) + 1, NoteRef{0, 0}) {}
};

// True when note_collection has no room left for another note.
inline bool collectionFull(const SongState& state) {
  return state.total_note_count >= static_cast<int>(state.note_collection.size());
}

// Sets what `track` sounds on `step`, keeping sound_all_finite true.
inline void addSound(SongState& state, int step, int track, const SoundPair& sound) {
  if (!(std::isfinite(sound.volume) && std::isfinite(sound.frequency) && sound.frequency >= 0.0))
    state.sound_all_finite = false;
  state.sound_ar[static_cast<size_t>(step)].add(track, sound);
}

inline int to_track(int instrument, int voice) { return instrument * 1000 + voice; }
inline int inst_of_track(int track) { return track / 1000; }

}  // namespace compose
