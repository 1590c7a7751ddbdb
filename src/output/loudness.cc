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
constexpr int peak_taps_per_phase = LoudnessMeter::peak_history;  // input samples each interpolated value reads

const double minus_infinity = -std::numeric_limits<double>::infinity();

// The K-weighting pre-filter: a high shelf of about +4 dB above 1.5 kHz
// (the head's acoustic effect), then a high pass near 38 Hz. Both come from
// their analogue prototypes through the bilinear transform, so they hold at
// 44100 Hz as well as at the 48 kHz of the published coefficients.
BiquadSection shelfFilter() {
  constexpr double f0 = 1681.974450955533;  // Hz
  constexpr double gain_db = 3.999843853973347;
  constexpr double q = 0.7071752369554196;
  const double k = std::tan(std::numbers::pi * f0 / sample_rate);
  const double vh = std::pow(10.0, gain_db / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double a0 = 1.0 + k / q + k * k;
  BiquadSection f;
  f.b0 = (vh + vb * k / q + k * k) / a0;
  f.b1 = 2.0 * (k * k - vh) / a0;
  f.b2 = (vh - vb * k / q + k * k) / a0;
  f.a1 = 2.0 * (k * k - 1.0) / a0;
  f.a2 = (1.0 - k / q + k * k) / a0;
  return f;
}

BiquadSection highPassFilter() {
  constexpr double f0 = 38.13547087602444;  // Hz
  constexpr double q = 0.5003270373238773;
  const double k = std::tan(std::numbers::pi * f0 / sample_rate);
  const double a0 = 1.0 + k / q + k * k;
  BiquadSection f;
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

const PeakFilter peak_filter;

double decibels(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : minus_infinity; }

}  // namespace

LoudnessMeter::Channel::Channel() : shelf(shelfFilter()), high_pass(highPassFilter()) {}

LoudnessMeter::LoudnessMeter(std::size_t channels, double scale) : scale_(scale), channels_(channels) {}

void LoudnessMeter::addEnergy(Channel& channel, double x) {
  const double y = channel.high_pass.process(channel.shelf.process(x));
  channel.segment_sum += y * y;
  if (++channel.segment_filled == segment_samples) {
    channel.segments.push_back(channel.segment_sum);
    channel.segment_sum = 0.0;
    channel.segment_filled = 0;
  }
}

void LoudnessMeter::addPeak(Channel& channel, double x) {
  for (int k = peak_taps_per_phase - 1; k > 0; --k) channel.history[k] = channel.history[k - 1];
  channel.history[0] = x;
  for (int p = 0; p < oversampling; ++p) {
    double y = 0.0;
    for (int k = 0; k < peak_taps_per_phase; ++k) y += peak_filter.taps[p][k] * channel.history[k];
    channel.true_peak = std::max(channel.true_peak, std::fabs(y));
  }
}

void LoudnessMeter::add(std::size_t c, std::span<const double> samples) {
  Channel& channel = channels_.at(c);
  for (const double sample : samples) {
    const double x = std::isfinite(sample) ? sample * scale_ : 0.0;
    if (std::isfinite(sample)) channel.sample_peak = std::max(channel.sample_peak, std::fabs(x));
    addEnergy(channel, x);
    addPeak(channel, x);
  }
  channel.samples += samples.size();
}

LoudnessMeasure LoudnessMeter::finish() {
  // A shorter channel counts as silent up to the longest one's last whole
  // segment, and every channel's true peak takes the ringing of its last
  // samples, as if silence followed.
  std::size_t length = 0;
  for (const Channel& channel : channels_) length = std::max(length, channel.samples);
  const std::size_t segment_count = length / segment_samples;
  std::vector<double> segments(segment_count, 0.0);
  double true_peak = 0.0;
  double sample_peak = 0.0;
  for (Channel& channel : channels_) {
    while (channel.segments.size() < segment_count) addEnergy(channel, 0.0);
    for (std::size_t s = 0; s < segment_count; ++s) segments[s] += channel.segments[s];
    for (int k = 0; k < peak_taps_per_phase; ++k) addPeak(channel, 0.0);
    true_peak = std::max(true_peak, channel.true_peak);
    sample_peak = std::max(sample_peak, channel.sample_peak);
  }
  channels_.clear();
  LoudnessMeasure measure;
  measure.integrated = integrated(segments);
  measure.range = loudnessRange(segments);
  measure.true_peak = decibels(std::max(true_peak, sample_peak));
  measure.sample_peak = decibels(sample_peak);
  return measure;
}

std::int64_t LoudnessMeter::bytesFor(std::size_t channels, std::int64_t samples) {
  // One energy per segment and channel; a growing array may reserve twice
  // what it holds, and the whole song's energies are added up once more.
  const std::int64_t segments = samples / static_cast<std::int64_t>(segment_samples) + 1;
  return (2 * static_cast<std::int64_t>(channels) + 1) * segments * static_cast<std::int64_t>(sizeof(double)) +
         static_cast<std::int64_t>(channels * sizeof(Channel));
}

LoudnessMeasure measureLoudness(std::span<const std::span<const double>> channels, double scale) {
  LoudnessMeter meter(channels.size(), scale);
  for (std::size_t c = 0; c < channels.size(); ++c) meter.add(c, channels[c]);
  return meter.finish();
}

}  // namespace output
