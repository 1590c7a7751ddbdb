// What a song writes besides its audio: a loudness target, its notes as a
// MIDI file, a piano roll picture and a report. Every key is optional and
// read after the composition, so none of them moves a draw; without them
// the song's files are what they would be anyway.
#pragma once

#include <optional>

#include "config/config.h"

namespace song {

struct ExtraOutputs {
  std::optional<double> loudness_target;  // LUFS; absent leaves the mix's level as it is
  double true_peak_ceiling = -1.0;        // dBTP the loudness target never lets the true peak pass
  bool midi_file = false;
  bool piano_roll = false;
  bool song_report = false;  // also rewrites the batch page
};

// Reads "loudness target (LUFS)", "true peak ceiling (dBTP)", "midi file",
// "piano roll" and "song report" (first values). Throws ConfigError for a
// ceiling above 0 dBTP, which would let samples clip.
ExtraOutputs readExtraOutputs(const config::Config& config);

}  // namespace song
