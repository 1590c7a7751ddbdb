// The loudness target's gain: the target reached, or the ceiling kept with
// the shortfall stated, and the gain applied to every sample.
#include "output/loudness_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace output {
namespace {

// One row of the table: measured integrated loudness and true peak, target and ceiling, then the
// expected gain in dB, whether the ceiling binds, and the shortfall in LU.
struct GainCase {
  std::string name;
  double integrated, true_peak, target, ceiling;
  double gain_db;
  bool binds;
  double shortfall;
};

class LoudnessGainCase : public testing::TestWithParam<GainCase> {};

TEST_P(LoudnessGainCase, GivesTheGainAndShortfall) {
  const GainCase& c = GetParam();
  LoudnessMeasure m;
  m.integrated = c.integrated;
  m.true_peak = c.true_peak;
  const LoudnessGain g = loudnessGain(m, c.target, c.ceiling);
  EXPECT_NEAR(g.gain_db, c.gain_db, 1e-12);
  EXPECT_EQ(g.ceiling_binds, c.binds);
  EXPECT_NEAR(g.shortfall_lu, c.shortfall, 1e-12);
  const LoudnessMeasure after = afterGain(m, g.gain_db);
  // Whatever the case, the true peak after the gain must not pass the ceiling.
  EXPECT_LE(after.true_peak, c.ceiling + 1e-12);
}

// QuietSongIsRaised: reaching -16 from -30 needs +14 dB, taking the peak from -16 to -2, under -1.
// PeakyQuietSongStopsAtTheCeiling: +12 dB would lift the peak from -6 to +6, so the gain stops at
// 5 dB (peak -1) and the song ends 7 LU short. LowerCeilingBindsEarlier: +4 would reach -2, above
// -3, so the gain is 3 and the shortfall 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoudnessGainCase,
    testing::Values(GainCase{"QuietSongIsRaised", -30, -16, -16, -1, 14, false, 0},
                    GainCase{"LoudSongIsLowered", -10, -0.5, -16, -1, -6, false, 0},
                    GainCase{"PeakyQuietSongStopsAtTheCeiling", -28, -6, -16, -1, 5, true, 7},
                    GainCase{"PeakExactlyAtTheCeilingAfterGainIsAllowed", -26, -11, -16, -1, 10, false, 0},
                    GainCase{"LowerCeilingBindsEarlier", -20, -6, -16, -3, 3, true, 1}),
    [](const testing::TestParamInfo<GainCase>& info) { return info.param.name; });

// Loudness of minus infinity, as silence measures, must give zero gain rather than an infinite
// one.
TEST(LoudnessGain, SilentMixIsLeftAlone) {
  LoudnessMeasure m;
  m.integrated = -std::numeric_limits<double>::infinity();
  m.true_peak = -std::numeric_limits<double>::infinity();
  const LoudnessGain g = loudnessGain(m, -16, -1);
  EXPECT_EQ(g.gain_db, 0.0);
  EXPECT_FALSE(g.ceiling_binds);
}

TEST(LoudnessGain, ApplyScalesEverySampleOfEveryChannel) {
  std::vector<double> a{1.0, -2.0, 0.5}, b{4.0, 0.0};
  std::vector<std::vector<double>*> channels{&a, &b};
  // -12.04 dB is an amplitude factor of 0.25. Channel b, shorter than a, is scaled in full, and
  // its zero stays zero.
  applyGain(channels, 20 * std::log10(0.25));
  EXPECT_NEAR(a[0], 0.25, 1e-12);
  EXPECT_NEAR(a[1], -0.5, 1e-12);
  EXPECT_NEAR(a[2], 0.125, 1e-12);
  EXPECT_NEAR(b[0], 1.0, 1e-12);
  EXPECT_EQ(b[1], 0.0);
}

}  // namespace
}  // namespace output
