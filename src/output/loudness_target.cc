/*
 * Turns a loudness measure into one gain in dB, predicts the measure after that gain, and scales
 * sample buffers by it; loudnessGain comes first, and its gain_db is what afterGain and applyGain
 * take.
 */
#include "output/loudness_target.h"

#include <cmath>

namespace output {

LoudnessGain loudnessGain(const LoudnessMeasure& measure, double target_lufs, double ceiling_dbtp) {
  LoudnessGain result;
  if (!std::isfinite(measure.integrated)) return result;
  result.gain_db = target_lufs - measure.integrated;
  // Example: integrated -20 with target -14 gives +6 dB, but a true peak of -3 would then reach
  // +3, so under a -1 ceiling the gain drops to +2 and the shortfall is 4 LU.
  if (std::isfinite(measure.true_peak) && measure.true_peak + result.gain_db > ceiling_dbtp) {
    result.gain_db = ceiling_dbtp - measure.true_peak;
    result.ceiling_binds = true;
    result.shortfall_lu = target_lufs - (measure.integrated + result.gain_db);
  }
  return result;
}

LoudnessMeasure afterGain(const LoudnessMeasure& measure, double gain_db) {
  LoudnessMeasure moved = measure;
  moved.integrated += gain_db;
  moved.true_peak += gain_db;
  moved.sample_peak += gain_db;
  return moved;
}

double gainFactor(double gain_db) { return gain_db == 0.0 ? 1.0 : std::pow(10.0, gain_db / 20.0); }

void applyGain(std::span<std::vector<double>* const> channels, double gain_db) {
  if (gain_db == 0.0) return;
  const double factor = gainFactor(gain_db);
  for (std::vector<double>* channel : channels)
    for (double& x : *channel) x *= factor;
}

}  // namespace output
