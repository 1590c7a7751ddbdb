// The loudness measure against its known answers and, on the same signals,
// against libebur128 (linked into the tests only): integrated loudness,
// loudness range and true peak each within 0.1 LU or dB.
#include "output/loudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#ifdef CANTORIX_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace output {
namespace {

constexpr double rate = 44100.0;  // samples per second
constexpr double pi = std::numbers::pi;

// Turns decibels into a linear amplitude: -20 dB gives 0.1.
double amplitudeOfDb(double db) { return std::pow(10.0, db / 20.0); }

using Channels = std::vector<std::vector<double>>;

// A channel of `seconds` whose sample i is f(t) at t = i / rate.
std::vector<double> signal(double seconds, const std::function<double(double)>& f) {
  // The length is truncated to whole samples; 12 s gives 529200.
  std::vector<double> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = f(static_cast<double>(i) / rate);
  return out;
}

// Views each channel as a span without copying and passes the scale on; the scale test below shows
// it shifts every level by its decibels.
LoudnessMeasure measure(const Channels& channels, double scale = 1.0) {
  std::vector<std::span<const double>> spans(channels.begin(), channels.end());
  return measureLoudness(spans, scale);
}

struct SignalCase {
  std::string name;
  std::function<Channels()> make;
};

// Signals meant to reach different parts of the measure: the weighting's low end and high shelf,
// the absolute and relative gates, a wide loudness range, and peaks between samples. The random
// ones use fixed seeds, so every call builds the same channels.
std::vector<SignalCase> signalCases() {
  return {
      {"SteadySineInBothChannels",
       [] {
         auto tone = signal(12, [](double t) { return amplitudeOfDb(-20) * std::sin(2 * pi * 997 * t); });
         return Channels{tone, tone};
       }},
      {"LowToneInOneChannel",
       [] { return Channels{signal(10, [](double t) { return 0.3 * std::sin(2 * pi * 100 * t); })}; }},
      {"HighToneWhereTheShelfLifts",
       [] { return Channels{signal(10, [](double t) { return 0.2 * std::sin(2 * pi * 6000 * t); })}; }},
      {"BurstsWithSilenceBetween",  // the absolute gate drops the silences
       [] {
         return Channels{signal(16, [](double t) {
           return std::fmod(t, 2.0) < 1.0 ? 0.25 * std::sin(2 * pi * 440 * t) : 0.0;
         })};
       }},
      {"LoudThenQuiet",  // the relative gate drops the quiet half
       [] {
         auto left = signal(20, [](double t) {
           return (t < 10 ? amplitudeOfDb(-12) : amplitudeOfDb(-38)) * std::sin(2 * pi * 660 * t);
         });
         auto right = signal(20, [](double t) {
           return (t < 10 ? amplitudeOfDb(-15) : amplitudeOfDb(-40)) * std::sin(2 * pi * 330 * t);
         });
         return Channels{left, right};
       }},
      {"NoteLikeDecaysOnAStepGrid",
       [] {
         std::mt19937 gen(7);
         std::uniform_real_distribution<double> freq(150, 1500);
         std::vector<double> f(64);
         for (double& x : f) x = freq(gen);
         return Channels{signal(16, [f](double t) {
           // Each quarter second starts a note, its pitch taken in turn from 64 fixed random
           // frequencies, decaying exponentially from the step's start, with an octave overtone at
           // 0.4.
           const int step = static_cast<int>(t / 0.25);
           const double since = t - step * 0.25;
           const double ff = f[static_cast<std::size_t>(step) % f.size()];
           return 0.3 * std::exp(-6 * since) * (std::sin(2 * pi * ff * t) + 0.4 * std::sin(4 * pi * ff * t));
         })};
       }},
      {"RisingNoise",  // a wide loudness range
       [] {
         std::mt19937 gen(3);
         std::normal_distribution<double> noise(0.0, 1.0);
         // The level before the 0.2 factor rises 1 dB per second, from -45 dB to -15 dB over the
         // 30 s.
         auto channel = signal(30, [&](double t) { return amplitudeOfDb(-45 + t) * 0.2 * noise(gen); });
         return Channels{channel};
       }},
      {"QuarterRateSineBetweenItsSamples",  // samples at 45 degrees: the true peak is 3 dB above them
       [] {
         // At a quarter of the rate with a 45 degree phase, every sample is ±0.5·sin 45°, about
         // 0.354, while the wave peaks at 0.5 between them.
         return Channels{signal(5, [](double t) { return 0.5 * std::sin(2 * pi * (rate / 4) * t + pi / 4); })};
       }},
  };
}

class LoudnessOfSignal : public testing::TestWithParam<SignalCase> {};

#ifdef CANTORIX_HAVE_EBUR128
struct Reference {
  double integrated = 0, range = 0, true_peak = 0;
};

// Hands the channels to libebur128 interleaved frame by frame, using the first channel's length
// for all, and takes its integrated loudness, its range, and the highest true peak over the
// channels, converted from linear to dB.
Reference referenceOf(const Channels& channels) {
  const auto count = static_cast<unsigned>(channels.size());
  ebur128_state* st = ebur128_init(count, 44100, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
  std::vector<double> frames(channels[0].size() * count);
  for (std::size_t i = 0; i < channels[0].size(); ++i)
    for (unsigned c = 0; c < count; ++c) frames[i * count + c] = channels[c][i];
  ebur128_add_frames_double(st, frames.data(), channels[0].size());
  Reference r;
  ebur128_loudness_global(st, &r.integrated);
  ebur128_loudness_range(st, &r.range);
  double peak = 0.0;
  for (unsigned c = 0; c < count; ++c) {
    double p = 0.0;
    ebur128_true_peak(st, c, &p);
    peak = std::max(peak, p);
  }
  r.true_peak = 20 * std::log10(peak);
  ebur128_destroy(&st);
  return r;
}
#endif

TEST_P(LoudnessOfSignal, AgreesWithLibebur128) {
#ifndef CANTORIX_HAVE_EBUR128
  GTEST_SKIP() << "libebur128 is not installed (scripts/install-deps.sh test installs it)";
#else
  const Channels channels = GetParam().make();
  const LoudnessMeasure ours = measure(channels);
  const Reference theirs = referenceOf(channels);
  EXPECT_NEAR(ours.integrated, theirs.integrated, 0.1);
  EXPECT_NEAR(ours.true_peak, theirs.true_peak, 0.1);
  EXPECT_NEAR(ours.range, theirs.range, 0.1);
#endif
}

// Halving every sample is -6.02 dB. Integrated loudness and true peak must drop by exactly that,
// while the range, a difference of levels, stays put.
TEST_P(LoudnessOfSignal, ScaleMovesEveryLevelByItsDecibels) {
  const Channels channels = GetParam().make();
  const LoudnessMeasure plain = measure(channels);
  const LoudnessMeasure scaled = measure(channels, 0.5);
  const double db = 20 * std::log10(0.5);
  EXPECT_NEAR(scaled.integrated, plain.integrated + db, 1e-6);
  EXPECT_NEAR(scaled.true_peak, plain.true_peak + db, 1e-6);
  EXPECT_NEAR(scaled.range, plain.range, 1e-6);
}

// Compares with exact equality, not nearness, because the streaming and padding tests demand
// bit-identical results.
void expectSameMeasure(const LoudnessMeasure& a, const LoudnessMeasure& b, const std::string& label) {
  EXPECT_EQ(a.integrated, b.integrated) << label;
  EXPECT_EQ(a.range, b.range) << label;
  EXPECT_EQ(a.true_peak, b.true_peak) << label;
  EXPECT_EQ(a.sample_peak, b.sample_peak) << label;
}

// A song is measured block by block as it streams: the measure carries its
// filters, segments and peak history across the pieces and must come out
// bit for bit as for the whole channels, whatever the pieces' size.
TEST_P(LoudnessOfSignal, MeasuredPieceByPieceGivesTheMeasureOfTheWholeChannels) {
  const Channels channels = GetParam().make();
  const LoudnessMeasure whole = measure(channels, 0.7);
  // 4409 and 4410 sit one sample apart around 0.1 s. 32768 and 100003 leave a short last piece,
  // and 1 feeds one sample at a time.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{4409}, std::size_t{4410}, std::size_t{32768},
                                  std::size_t{100003}}) {
    LoudnessMeter meter(channels.size(), 0.7);
    // Each channel receives a piece before the next piece starts, and the last piece is cut to
    // what remains.
    for (std::size_t at = 0; at < channels[0].size(); at += piece)
      for (std::size_t c = 0; c < channels.size(); ++c)
        meter.add(c, std::span<const double>(channels[c]).subspan(at, std::min(piece, channels[c].size() - at)));
    expectSameMeasure(meter.finish(), whole, "pieces of " + std::to_string(piece));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, LoudnessOfSignal, testing::ValuesIn(signalCases()),
                         [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// A full-scale sine has mean square 0.5, that is -3.01 dB, and at 997 Hz the weighting and its
// offset nearly cancel, so the reading is about -3.01 LUFS with a 0 dB true peak.
TEST(Loudness, FullScale997HzSineInOneChannelReadsMinus3Lufs) {
  const LoudnessMeasure m = measure({signal(10, [](double t) { return std::sin(2 * pi * 997 * t); })});
  EXPECT_NEAR(m.integrated, -3.01, 0.05);
  EXPECT_NEAR(m.true_peak, 0.0, 0.05);
  EXPECT_NEAR(m.range, 0.0, 0.1);
}

TEST(Loudness, TruePeakFindsThePeakBetweenSamples) {
  // Faded in and out over 0.2 s, so that no abrupt start rings above the tone.
  const LoudnessMeasure m = measure({signal(2, [](double t) {
    // The fade rises linearly over the first 0.2 s and falls over the last 0.2 s; squaring it
    // eases the edges further.
    const double fade = std::min(1.0, std::min(t, 2.0 - t) / 0.2);
    return 0.5 * fade * fade * std::sin(2 * pi * (rate / 4) * t + pi / 4);
  })});
  // The samples reach only 0.5·√0.5, about -9.03 dB, while the true peak must find the 0.5, or
  // -6.02 dB, between them.
  EXPECT_NEAR(m.sample_peak, 20 * std::log10(0.5 * std::sqrt(0.5)), 0.01);
  EXPECT_NEAR(m.true_peak, 20 * std::log10(0.5), 0.1);
}

TEST(Loudness, SilenceHasNoLoudnessAndNoPeak) {
  const LoudnessMeasure m = measure({std::vector<double>(44100 * 3, 0.0)});
  EXPECT_TRUE(std::isinf(m.integrated) && m.integrated < 0);
  EXPECT_TRUE(std::isinf(m.true_peak) && m.true_peak < 0);
  EXPECT_EQ(m.range, 0.0);
}

TEST(Loudness, ShorterThanOneBlockHasNoLoudness) {
  // No complete gating block fits in 0.3 s, so integrated loudness is minus infinity, yet the
  // sample peak of 0.5, -6.02 dB, is still reported.
  const LoudnessMeasure m = measure({signal(0.3, [](double t) { return 0.5 * std::sin(2 * pi * 440 * t); })});
  EXPECT_TRUE(std::isinf(m.integrated));
  EXPECT_NEAR(m.sample_peak, 20 * std::log10(0.5), 0.01);
}

TEST(Loudness, AShorterChannelCountsAsSilenceAfterItsEnd) {
  const auto tone = signal(6, [](double t) { return 0.4 * std::sin(2 * pi * 440 * t); });
  // Ending inside a segment: the silence goes on through the same filters.
  const auto cut = signal(3.05, [](double t) { return 0.3 * std::sin(2 * pi * 880 * t); });
  // Zero-padding the short channel to the other's length must give the identical measure, whether
  // it comes first or second.
  auto padded = cut;
  padded.resize(tone.size(), 0.0);
  expectSameMeasure(measure({tone, cut}), measure({tone, padded}), "cut against padded");
  expectSameMeasure(measure({cut, tone}), measure({padded, tone}), "cut first");
}

TEST(Loudness, NotANumberCountsAsSilence) {
  auto tone = signal(5, [](double t) { return 0.5 * std::sin(2 * pi * 440 * t); });
  const LoudnessMeasure clean = measure({tone});
  // A NaN and an infinity are taken as zero samples, so the loudness barely moves and the true
  // peak stays finite.
  tone[1000] = std::nan("");
  tone[2000] = INFINITY;
  const LoudnessMeasure dirty = measure({tone});
  EXPECT_NEAR(dirty.integrated, clean.integrated, 0.01);
  EXPECT_TRUE(std::isfinite(dirty.true_peak));
}

}  // namespace
}  // namespace output
