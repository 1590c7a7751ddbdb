// Note placement: the one way a note enters the song, laying its sound over
// the steps where it is heard, and the two small helpers of the sound map.
#pragma once

#include "compose/song_state.h"
#include "song/envelope.h"
#include "song/song_values.h"

namespace compose {

// Longest a note is held, seconds.
constexpr double max_note_duration = 4.0;

// The steps a note's sound covers in the sound map.
struct SoundWindow {
  int effective_len = 0;  // steps of the window
  int lead_in = 0;        // steps of linger before the note's start
  int core_first = 0;     // first window index that carries the note's frequency
  int core_last = -1;     // last one; below core_first when there is none
};

// The window of a note held `duration` seconds (already clamped). Throws
// ConfigError naming "note linger" when the window cannot be counted in steps.
SoundWindow soundWindow(const song::SongValues& values, const song::AsdrParams& asdr_params,
                        double duration);

// Adds a note on `track` or the next free voice above it, lays its sound into
// sound_ar, lets it propose children and records it in note_collection.
// Returns false, changing nothing, when `position` lies outside the song or
// the collection has no room left.
bool addNote(const song::SongValues& values, SongState& state, int track, int position,
             double frequency, double duration, const song::AsdrParams& asdr_params,
             double volume);

// Notes starting on `position` within a small ratio of `frequency`; 100 for
// step 0, steps outside the song and steps holding 11 notes or more.
int countFreqNotes(const song::SongValues& values, const SongState& state, int position,
                   double frequency);

// Folds a frequency by octaves into minimum .. maximum: halves while above
// the maximum, then doubles while below the minimum. A frequency that is not
// a positive finite number comes back unchanged.
double clamp_freq(double frequency, double minimum, double maximum);

}  // namespace compose
