// The loudness of a finished mix as EBU R128 / ITU-R BS.1770 define it:
// integrated loudness (K-weighted, gated 400 ms blocks), loudness range
// (gated 3 s windows) and true peak (four times oversampled).
#pragma once

#include <span>
#include <vector>

namespace output {

struct LoudnessMeasure {
  double integrated = 0.0;  // LUFS; -infinity when no block passes the gates
  double range = 0.0;       // LU
  double true_peak = 0.0;   // dBTP; -infinity for digital silence
  double sample_peak = 0.0; // dBFS, the largest sample itself
};

// Measures 44100 Hz channels whose values times `scale` are fractions of
// full scale (1.0 is the largest sample a file can hold). Every channel
// weighs the same, as the left and right channels do in BS.1770.
LoudnessMeasure measureLoudness(std::span<const std::span<const double>> channels, double scale);

}  // namespace output
