#include "output/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "library/audio.h"

namespace output {
namespace {

constexpr double sample_rate = library::sample_rate;  // samples per second
constexpr std::size_t segment_samples = 4410;          // 100 ms: the hop of every window
constexpr std::size_t block_segments = 4;              // 400 ms gating blocks
constexpr std::size_t short_term_segments = 30;        // 3 s windows of the loudness range
constexpr std::size_t short_term_hop = 10;             // segments: the range's windows overlap by 2 s
constexpr double absolute_gate = -70.0;                // LUFS
constexpr double relative_gate = -10.0;                // LU below the mean of the blocks above the absolute gate
constexpr double range_relative_gate = -20.0;          // LU, the same for the loudness range
constexpr double range_low_percentile = 0.10;
constexpr double range_high_percentile = 0.95;
constexpr double loudness_offset = -0.691;             // dB, makes a 997 Hz full-scale sine read -3.01 LUFS
constexpr int oversampling = 4;                        // true peak: samples per input sample
constexpr int peak_taps_per_phase = 12;                // input samples each interpolated value reads

const double minus_infinity = -std::numeric_limits<double>::infinity();

// A second-order section in direct form I.
struct Biquad {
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

// The K-weighting pre-filter: a high shelf of about +4 dB above 1.5 kHz
// (the head's acoustic effect), then a high pass near 38 Hz. Both come from
// their analogue prototypes through the bilinear transform, so they hold at
// 44100 Hz as well as at the 48 kHz of the published coefficients.
Biquad shelfFilter() {
  constexpr double f0 = 1681.974450955533;  // Hz
  constexpr double gain_db = 3.999843853973347;
  constexpr double q = 0.7071752369554196;
  const double k = std::tan(std::numbers::pi * f0 / sample_rate);
  const double vh = std::pow(10.0, gain_db / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double a0 = 1.0 + k / q + k * k;
  Biquad f;
  f.b0 = (vh + vb * k / q + k * k) / a0;
  f.b1 = 2.0 * (k * k - vh) / a0;
  f.b2 = (vh - vb * k / q + k * k) / a0;
  f.a1 = 2.0 * (k * k - 1.0) / a0;
  f.a2 = (1.0 - k / q + k * k) / a0;
  return f;
}

Biquad highPassFilter() {
  constexpr double f0 = 38.13547087602444;  // Hz
  constexpr double q = 0.5003270373238773;
  const double k = std::tan(std::numbers::pi * f0 / sample_rate);
  const double a0 = 1.0 + k / q + k * k;
  Biquad f;
  f.b0 = 1.0;
  f.b1 = -2.0;
  f.b2 = 1.0;
  f.a1 = 2.0 * (k * k - 1.0) / a0;
  f.a2 = (1.0 - k / q + k * k) / a0;
  return f;
}

double loudnessOf(double mean_square_sum) {
  return mean_square_sum > 0.0 ? loudness_offset + 10.0 * std::log10(mean_square_sum) : minus_infinity;
}

// Sum over the channels of the K-weighted squares of each complete 100 ms
// segment.
std::vector<double> segmentEnergies(std::span<const std::span<const double>> channels, double scale) {
  std::size_t length = 0;
  for (const auto& channel : channels) length = std::max(length, channel.size());
  std::vector<double> energies(length / segment_samples, 0.0);
  for (const auto& channel : channels) {
    Biquad shelf = shelfFilter();
    Biquad high_pass = highPassFilter();
    for (std::size_t s = 0; s < energies.size(); ++s) {
      double sum = 0.0;
      for (std::size_t i = s * segment_samples; i < (s + 1) * segment_samples; ++i) {
        const double x = i < channel.size() && std::isfinite(channel[i]) ? channel[i] * scale : 0.0;
        const double y = high_pass.process(shelf.process(x));
        sum += y * y;
      }
      energies[s] += sum;
    }
  }
  return energies;
}

// Mean squares of the windows of `width` segments that start every `hop`
// segments.
std::vector<double> windowEnergies(const std::vector<double>& segments, std::size_t width, std::size_t hop) {
  std::vector<double> windows;
  const double samples = static_cast<double>(width * segment_samples);
  for (std::size_t first = 0; first + width <= segments.size(); first += hop) {
    double sum = 0.0;
    for (std::size_t s = first; s < first + width; ++s) sum += segments[s];
    windows.push_back(sum / samples);
  }
  return windows;
}

// The windows above the absolute gate and above the relative gate, which
// lies `relative` LU below their mean energy.
std::vector<double> gated(const std::vector<double>& windows, double relative) {
  std::vector<double> above;
  for (double z : windows)
    if (loudnessOf(z) > absolute_gate) above.push_back(z);
  if (above.empty()) return above;
  double mean = 0.0;
  for (double z : above) mean += z;
  mean /= static_cast<double>(above.size());
  const double gate = loudnessOf(mean) + relative;
  std::vector<double> kept;
  for (double z : above)
    if (loudnessOf(z) > gate) kept.push_back(z);
  return kept;
}

double integrated(const std::vector<double>& segments) {
  const std::vector<double> kept = gated(windowEnergies(segments, block_segments, 1), relative_gate);
  if (kept.empty()) return minus_infinity;
  double mean = 0.0;
  for (double z : kept) mean += z;
  return loudnessOf(mean / static_cast<double>(kept.size()));
}

// The value at a fraction of the way through the sorted values, at the
// nearest rank.
double percentile(const std::vector<double>& sorted, double p) {
  const auto rank = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(rank, sorted.size() - 1)];
}

double loudnessRange(const std::vector<double>& segments) {
  std::vector<double> kept = gated(windowEnergies(segments, short_term_segments, short_term_hop), range_relative_gate);
  if (kept.size() < 2) return 0.0;
  std::vector<double> levels;
  for (double z : kept) levels.push_back(loudnessOf(z));
  std::sort(levels.begin(), levels.end());
  return percentile(levels, range_high_percentile) - percentile(levels, range_low_percentile);
}

// The interpolation filter of the true peak: a Hann-windowed sinc that
// passes everything below the input's Nyquist frequency, laid out by phase:
// phase p of output sample 4n + p reads inputs n, n - 1, ... n - 11.
struct PeakFilter {
  double taps[oversampling][peak_taps_per_phase] = {};
  PeakFilter() {
    constexpr int length = oversampling * peak_taps_per_phase;  // taps 0 .. length, centre at length / 2
    for (int j = 0; j <= length; ++j) {
      const double t = (j - length / 2.0) / oversampling;  // input samples from the centre
      const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
      const double window = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * j / length));
      if (j / oversampling < peak_taps_per_phase) taps[j % oversampling][j / oversampling] = sinc * window;
    }
  }
};

double truePeak(std::span<const double> channel, double scale, const PeakFilter& filter) {
  double history[peak_taps_per_phase] = {};  // the last inputs, newest first
  double peak = 0.0;
  // Runs past the end by the filter's length so the last samples' ringing counts.
  const std::size_t total = channel.size() + peak_taps_per_phase;
  for (std::size_t n = 0; n < total; ++n) {
    const double x = n < channel.size() && std::isfinite(channel[n]) ? channel[n] * scale : 0.0;
    for (int k = peak_taps_per_phase - 1; k > 0; --k) history[k] = history[k - 1];
    history[0] = x;
    for (int p = 0; p < oversampling; ++p) {
      double y = 0.0;
      for (int k = 0; k < peak_taps_per_phase; ++k) y += filter.taps[p][k] * history[k];
      peak = std::max(peak, std::fabs(y));
    }
  }
  return peak;
}

double decibels(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : minus_infinity; }

}  // namespace

LoudnessMeasure measureLoudness(std::span<const std::span<const double>> channels, double scale) {
  LoudnessMeasure measure;
  const std::vector<double> segments = segmentEnergies(channels, scale);
  measure.integrated = integrated(segments);
  measure.range = loudnessRange(segments);
  static const PeakFilter filter;
  double true_peak = 0.0;
  double sample_peak = 0.0;
  for (const auto& channel : channels) {
    for (double x : channel)
      if (std::isfinite(x)) sample_peak = std::max(sample_peak, std::fabs(x * scale));
    true_peak = std::max(true_peak, truePeak(channel, scale, filter));
  }
  measure.true_peak = decibels(std::max(true_peak, sample_peak));
  measure.sample_peak = decibels(sample_peak);
  return measure;
}

}  // namespace output
