// The level of a finished mix: its loudness measured and, with a loudness
// target, one gain applied to every channel before the raw files are written.
#pragma once

#include <ostream>
#include <string>

#include "output/loudness.h"
#include "output/loudness_target.h"
#include "output/mix.h"
#include "song/extra_outputs.h"

namespace output {

struct MixLevel {
  bool measured = false;
  LoudnessMeasure loudness;  // of the mix as it will be written, the gain included
  LoudnessGain gain;
};

// Measures the channels, whose values times base_volume are samples of a
// 32-bit file. With a loudness target, scales them to it: one gain for the
// whole song, lowered when the true peak would pass the ceiling, which a
// line on `err` then reports with the shortfall.
MixLevel levelMix(MixBuffers& mix, double base_volume, const song::ExtraOutputs& extras, const std::string& song_name,
                  std::ostream& err);

}  // namespace output
