// The walk over a song's notes: each note with what it needs to be rendered
// and mixed, and the two ways of rendering the walk (one note after another,
// or on several threads) that hand every rendered note to the mix in walk
// order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "output/mix.h"
#include "song/output_settings.h"
#include "song/song_note.h"
#include "song/song_values.h"
#include "synth/render.h"

namespace output {

// One note of the walk, with what it needs to be rendered and mixed.
struct NoteJob {
  const song::InstrumentInfo* instrument;
  const song::StereoPlacement* placement;
  double freq;      // Hz
  double duration;  // seconds
  double volume;
  std::int64_t start_index;  // samples
};

// Every note of the song in the order given, with its instrument, placement
// and first sample. Notes that start at or past the channels' end
// (`channel_size` samples) are left out: they add nothing. Throws
// InvalidArgument for a note whose instrument does not exist.
std::vector<NoteJob> walkNotes(const song::Song& song, std::span<const song::SongNote> notes,
                               const std::vector<song::StereoPlacement>& instrument_stereo, std::int64_t channel_size);

// Where the rendered notes of a walk go, one at a time and in walk order.
class NoteMixer {
 public:
  virtual ~NoteMixer() = default;
  // Adds note `k` of the walk, rendered into `samples`.
  virtual void add(std::size_t k, std::span<const double> samples) = 0;
  // Notes 0 .. next - 1 have all been added; called after every note.
  virtual void addedUpTo(std::size_t next) = 0;
};

// Renders the walk one note after another with `renderer`, handing each note
// to `mixer`. Each note is rendered with room up to `channel_size`.
// hooks.on_mixed hears of every note added; what it throws ends the walk.
void playWalk(const std::vector<NoteJob>& jobs, std::int64_t channel_size, synth::NoteRenderer& renderer,
              NoteMixer& mixer, const MixHooks& hooks = {});

// Renders the walk on settings.threads threads with the fast renderer. A
// thread takes the next job there is: handing the ready notes to `mixer` in
// walk order (one thread at a time), else rendering the next note. At most
// threads * notes_per_thread rendered notes wait at once, which bounds the
// memory held; a thread that far ahead of the mix waits for it. The mixer
// sees the same calls in the same order whatever the number of threads.
// With hooks.budget, the threads beyond the caller's own are borrowed from
// it (as many as it lends) and given back however the walk ends;
// hooks.on_mixed hears of every batch of notes added, and what it throws
// ends the walk.
//
// A note alike to one rendered earlier in the walk (see repeated_notes.h) is
// mixed from the earlier note's samples while they are kept, instead of
// being rendered again; the mix is the same either way. Returns how many
// notes were rendered and how many were mixed from kept samples.
struct WalkStats {
  std::size_t rendered = 0;
  std::size_t repeated = 0;
};
WalkStats renderWalk(const std::vector<NoteJob>& jobs, std::int64_t channel_size, const song::SongValues& values,
                     const RenderSettings& settings, NoteMixer& mixer, const MixHooks& hooks = {});

}  // namespace output
