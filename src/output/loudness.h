// The loudness of a finished mix as EBU R128 / ITU-R BS.1770 define it:
// integrated loudness (K-weighted, gated 400 ms blocks), loudness range
// (gated 3 s windows) and true peak (four times oversampled).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace output {

struct LoudnessMeasure {
  double integrated = 0.0;  // LUFS; -infinity when no block passes the gates
  double range = 0.0;       // LU
  double true_peak = 0.0;   // dBTP; -infinity for digital silence
  double sample_peak = 0.0; // dBFS, the largest sample itself
};

// A second-order filter section in direct form I.
struct BiquadSection {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  double process(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Measures channels as their samples arrive, a piece at a time, and gives
// exactly what measureLoudness gives for the whole channels: what it keeps
// is one energy per 100 ms per channel (8 bytes per 4410 samples) and the
// filters' state, so a song of hours is measured in a few megabytes.
class LoudnessMeter {
 public:
  // `channels` channels of 44100 Hz samples, which times `scale` are
  // fractions of full scale.
  LoudnessMeter(std::size_t channels, double scale);

  // The next samples of channel `c`.
  void add(std::size_t c, std::span<const double> samples);

  // The measure of everything added; call it once, after the last add.
  LoudnessMeasure finish();

  // A high estimate of the bytes a meter holds for `channels` channels of
  // `samples` samples each.
  static std::int64_t bytesFor(std::size_t channels, std::int64_t samples);

  static constexpr int peak_history = 12;  // input samples the true-peak filter reads

 private:
  struct Channel {
    Channel();
    BiquadSection shelf, high_pass;  // the K-weighting
    double segment_sum = 0.0;        // K-weighted squares of the segment being filled
    std::size_t segment_filled = 0;  // samples in it
    std::vector<double> segments;    // the sums of the complete segments
    double history[peak_history] = {};  // the last inputs, newest first
    double true_peak = 0.0;
    double sample_peak = 0.0;
    std::size_t samples = 0;
  };
  static void addEnergy(Channel& channel, double x);
  static void addPeak(Channel& channel, double x);

  double scale_;
  std::vector<Channel> channels_;
};

// Measures 44100 Hz channels whose values times `scale` are fractions of
// full scale (1.0 is the largest sample a file can hold). Every channel
// weighs the same, as the left and right channels do in BS.1770.
LoudnessMeasure measureLoudness(std::span<const std::span<const double>> channels, double scale);

}  // namespace output
