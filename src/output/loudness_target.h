// The loudness target: one plain gain that brings a measured mix to the
// loudness asked for, lowered when the true peak would pass its ceiling.
// Measuring and applying are separate calls, so a mix that is measured
// while it is made can be scaled in a later pass.
#pragma once

#include <span>
#include <vector>

#include "output/loudness.h"

namespace output {

struct LoudnessGain {
  double gain_db = 0.0;       // dB applied to every sample
  bool ceiling_binds = false; // the true peak ceiling, not the target, set the gain
  double shortfall_lu = 0.0;  // LU the song stays below the target (0 unless the ceiling binds)
};

// The gain that moves `measure` to `target_lufs` without its true peak
// passing `ceiling_dbtp`. A silent mix (no loudness to measure) gets 0 dB.
LoudnessGain loudnessGain(const LoudnessMeasure& measure, double target_lufs, double ceiling_dbtp);

// The measure of the same mix after a gain: every level moves by the gain,
// the range stays.
LoudnessMeasure afterGain(const LoudnessMeasure& measure, double gain_db);

// The factor a gain of `gain_db` multiplies every sample by; exactly 1 for 0 dB.
double gainFactor(double gain_db);

// Multiplies every sample of the channels by the gain.
void applyGain(std::span<std::vector<double>* const> channels, double gain_db);

}  // namespace output
