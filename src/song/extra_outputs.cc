/*
 * Reads the optional extra-output keys, each by its first value, into an ExtraOutputs record,
 * refusing a true peak ceiling above 0.
 */
#include "song/extra_outputs.h"

#include <string>

#include "library/errors.h"

namespace song {

ExtraOutputs readExtraOutputs(const config::Config& config) {
  ExtraOutputs extras;
  // A missing or empty value leaves loudness_target unset; any other text must parse as a float.
  const std::string target = config.tryGet("loudness target (LUFS)0", "");
  if (!target.empty()) extras.loudness_target = config::floatOfValue(target, "loudness target (LUFS)0");
  extras.true_peak_ceiling = config.tryGetFloat("true peak ceiling (dBTP)0", "-1");
  if (extras.true_peak_ceiling > 0.0)
    throw library::ConfigError("true peak ceiling (dBTP): must be at most 0 (given " +
                               config.tryGet("true peak ceiling (dBTP)0", "") + ")");
  // Only the exact text "yes" turns a flag on; any other value, or none, leaves it off.
  extras.midi_file = config.tryGet("midi file0", "") == "yes";
  extras.piano_roll = config.tryGet("piano roll0", "") == "yes";
  extras.song_report = config.tryGet("song report0", "") == "yes";
  return extras;
}

}  // namespace song
