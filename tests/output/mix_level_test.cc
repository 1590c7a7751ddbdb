// The level of a finished mix: a steady mix brought to the target, a peaky
// one held at the ceiling with the shortfall on standard error, a silent
// one left alone, and no change at all without a target.
#include "output/mix_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace output {
namespace {

// Full scale falls between int_max and int_min (rather than at a rounded value) so that a mix
// value of 1.0 lands at the edge of the 32-bit sample range.
constexpr double base_volume = 2147483648.0;  // a mix value of 1.0 is full scale

// Six seconds at 44100 samples per second of a 440 Hz sine. With clicks, the samples at 0, 44100,
// 88200 and so on become 0.9: six single-sample spikes that lift the true peak far more than the
// integrated loudness.
MixBuffers toneMix(bool stereo, double amplitude, bool clicks) {
  MixBuffers mix;
  mix.stereo = stereo;
  mix.finalOut.resize(44100 * 6);
  for (std::size_t i = 0; i < mix.finalOut.size(); ++i)
    mix.finalOut[i] = amplitude * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 44100);
  if (clicks)
    for (std::size_t i = 0; i < mix.finalOut.size(); i += 44100) mix.finalOut[i] = 0.9;
  // The second channel is a copy of the first, so after levelMix both must still match exactly,
  // which shows one gain went to both.
  if (stereo) mix.finalOut2 = mix.finalOut;
  return mix;
}

// The samples are measured again after levelMix, with scale 1.0, so the check does not rely on the
// loudness that levelMix reports about itself.
double measured(const MixBuffers& mix) {
  std::vector<std::span<const double>> channels{mix.finalOut};
  if (mix.stereo) channels.emplace_back(mix.finalOut2);
  return measureLoudness(channels, 1.0).integrated;
}

// Only loudness_target is set. A default ExtraOutputs, as in the last test, carries no target.
song::ExtraOutputs target(double lufs) {
  song::ExtraOutputs extras;
  extras.loudness_target = lufs;
  return extras;
}

TEST(LevelMix, BringsASteadyMixToTheTargetInEveryChannel) {
  for (const bool stereo : {false, true}) {
    MixBuffers mix = toneMix(stereo, 0.01, false);
    std::ostringstream err;
    const MixLevel level = levelMix(mix, base_volume, target(-16), "tone", err);
    EXPECT_TRUE(level.measured);
    EXPECT_FALSE(level.gain.ceiling_binds);
    // The reported loudness is the planned level and must match the target to rounding, while the
    // re-measured samples at the next line get 0.01 LU of slack.
    EXPECT_NEAR(level.loudness.integrated, -16.0, 1e-9);
    EXPECT_NEAR(measured(mix), -16.0, 0.01) << "the gain reached the samples";
    if (stereo) {
      EXPECT_EQ(mix.finalOut, mix.finalOut2);
    }
    EXPECT_EQ(err.str(), "");
  }
}

TEST(LevelMix, APeakyMixStopsAtTheCeilingAndSaysHowFarBelow) {
  MixBuffers mix = toneMix(false, 0.01, true);
  std::ostringstream err;
  const MixLevel level = levelMix(mix, base_volume, target(-16), "clicks", err);
  ASSERT_TRUE(level.gain.ceiling_binds);
  EXPECT_NEAR(level.loudness.true_peak, -1.0, 1e-9);
  EXPECT_GT(level.gain.shortfall_lu, 0.0);
  // The expected line is built from the returned shortfall and loudness with the same %.1f
  // rounding, so the test pins the wording rather than the exact numbers.
  char expected[200];
  std::snprintf(expected, sizeof expected,
                "loudness target: clicks stays %.1f LU below -16.0 LUFS, at %.1f LUFS, so that its true peak "
                "stays at the ceiling of -1.0 dBTP\n",
                level.gain.shortfall_lu, level.loudness.integrated);
  EXPECT_EQ(err.str(), expected);
}

TEST(LevelMix, ASilentMixIsLeftAsItIsWithALine) {
  // With amplitude 0 every sample is zero, so there is nothing to measure.
  MixBuffers mix = toneMix(false, 0.0, false);
  std::ostringstream err;
  const MixLevel level = levelMix(mix, base_volume, target(-16), "quiet", err);
  EXPECT_EQ(level.gain.gain_db, 0.0);
  EXPECT_EQ(err.str(), "loudness target: quiet is too quiet to measure; its level is left as it is\n");
}

TEST(LevelMix, WithoutATargetOnlyMeasures) {
  MixBuffers mix = toneMix(true, 0.01, true);
  // A full copy is kept so that the channels can be compared exactly afterwards.
  const MixBuffers before = mix;
  std::ostringstream err;
  const MixLevel level = levelMix(mix, base_volume, song::ExtraOutputs{}, "tone", err);
  EXPECT_TRUE(level.measured);
  EXPECT_EQ(level.gain.gain_db, 0.0);
  EXPECT_EQ(mix.finalOut, before.finalOut);
  EXPECT_EQ(mix.finalOut2, before.finalOut2);
  EXPECT_NEAR(level.loudness.integrated, measured(mix), 1e-9);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace output
