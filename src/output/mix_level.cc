/*
 * Measures a finished mix's loudness and, when a loudness target is set, finds one gain for it and
 * reports on err when the target cannot be reached. levelMix measures the buffers whole in memory
 * and then scales them. LoudnessSink measures blocks as they pass on to the next sink, and its
 * measure() result goes through levelOf for the same decision.
 */
#include "output/mix_level.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

namespace output {
namespace {

// The largest sample value a raw file holds, as a mix value times base_volume.
constexpr double full_scale = 2147483648.0;

std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

MixLevel levelOf(const LoudnessMeasure& measured, const song::ExtraOutputs& extras, const std::string& song_name,
                 std::ostream& err) {
  MixLevel level;
  level.measured = true;
  level.loudness = measured;
  // Without a target the level is the measure as it stands and the gain stays 0 dB, so nothing is
  // scaled or printed.
  if (!extras.loudness_target) return level;

  level.gain = loudnessGain(measured, *extras.loudness_target, extras.true_peak_ceiling);
  level.loudness = afterGain(measured, level.gain.gain_db);
  if (!std::isfinite(measured.integrated)) {
    err << "loudness target: " << song_name << " is too quiet to measure; its level is left as it is\n";
  } else if (level.gain.ceiling_binds) {
    err << "loudness target: " << song_name << " stays " << oneDecimal(level.gain.shortfall_lu) << " LU below "
        << oneDecimal(*extras.loudness_target) << " LUFS, at " << oneDecimal(level.loudness.integrated)
        << " LUFS, so that its true peak stays at the ceiling of " << oneDecimal(extras.true_peak_ceiling)
        << " dBTP\n";
  }
  err.flush();
  return level;
}

MixLevel levelMix(MixBuffers& mix, double base_volume, const song::ExtraOutputs& extras, const std::string& song_name,
                  std::ostream& err) {
  std::vector<std::span<const double>> channels{mix.finalOut};
  if (mix.stereo) channels.emplace_back(mix.finalOut2);
  // Dividing base_volume by full_scale maps mix values onto the fraction of a 32-bit file's full
  // scale that the meter measures.
  const MixLevel level = levelOf(measureLoudness(channels, base_volume / full_scale), extras, song_name, err);
  std::vector<std::vector<double>*> buffers{&mix.finalOut};
  if (mix.stereo) buffers.push_back(&mix.finalOut2);
  applyGain(buffers, level.gain.gain_db);
  return level;
}

LoudnessSink::LoudnessSink(bool stereo, double base_volume, BlockSink* next)
    : meter_(stereo ? 2 : 1, base_volume / full_scale), next_(next) {}

void LoudnessSink::put(std::span<const double> first, std::span<const double> second) {
  // Only the meter's time is counted in seconds_, not the time spent in the next sink.
  const auto start = std::chrono::steady_clock::now();
  meter_.add(0, first);
  // An empty second span is a one-channel block, so only meter channel 0 is fed.
  if (!second.empty()) meter_.add(1, second);
  seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (next_) next_->put(first, second);
}

void LoudnessSink::finish() {
  if (next_) next_->finish();
}

}  // namespace output
