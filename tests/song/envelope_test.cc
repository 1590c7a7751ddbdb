#include "song/envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace song {
namespace {

TEST(Asdr, FollowsRiseHeldDecayAndRelease) {
  const AsdrParams p{0.1, 2.0, 8.0};
  struct Case {
    double t;
    double expected;
  };
  const std::vector<Case> cases{
      {-1.0, 0.0},                   // before the start counts as the start
      {0.0, 0.0},
      {0.05, 0.5},                   // smoothstep midpoint
      {0.1, 1.0},                    // end of the rise
      {0.35, std::exp(-0.5)},        // held: 0.25 s at 2 per second
      {0.6, std::exp(-1.0)},         // end of the held phase
      {0.7, std::exp(-1.0 - 0.8)},   // 0.1 s of release at 8 per second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(asdr(p, 0.5, c.t), c.expected, 1e-12);
  }
}

TEST(Asdr, IsContinuousAtBothJoins) {
  const AsdrParams p{0.03, 1.5, 12.0};
  const double duration = 0.4;
  const double eps = 1e-9;
  for (double join : {p.rise, p.rise + duration}) {
    SCOPED_TRACE(join);
    EXPECT_NEAR(asdr(p, duration, join), asdr(p, duration, join + eps), 1e-7);
  }
  EXPECT_EQ(asdr(p, duration, p.rise), 1.0);
  EXPECT_NEAR(asdr(p, duration, p.rise + duration), std::exp(-p.slow_decay * duration), 1e-12);
}

TEST(Asdr, NoSlowDecayHoldsFullVolume) {
  const AsdrParams p{0.1, 0.0, 8.0};
  for (double t : {0.1, 0.2, 0.35, 0.6}) EXPECT_EQ(asdr(p, 0.5, t), 1.0) << t;
  EXPECT_NEAR(asdr(p, 0.5, 0.7), std::exp(-0.8), 1e-12);
}

TEST(Asdr, ZeroDurationGoesFromRiseStraightToRelease) {
  const AsdrParams p{0.1, 2.0, 8.0};
  EXPECT_EQ(asdr(p, 0.0, 0.1), 1.0);
  EXPECT_NEAR(asdr(p, 0.0, 0.2), std::exp(-0.8), 1e-12);
}

TEST(Asdr, NegativeDecaysGrow) {
  const AsdrParams p{0.1, -1.0, -2.0};
  EXPECT_GT(asdr(p, 0.5, 0.3), 1.0);
  EXPECT_NEAR(asdr(p, 0.5, 0.7), std::exp(0.5 + 0.2), 1e-12);
}

TEST(Asdr, NoRiseStartsSilentThenDecays) {
  const AsdrParams p{0.0, 2.0, 8.0};
  EXPECT_EQ(asdr(p, 0.5, 0.0), 0.0);
  EXPECT_EQ(asdr(p, 0.5, -3.0), 0.0);
  EXPECT_NEAR(asdr(p, 0.5, 0.25), std::exp(-0.5), 1e-12);
  EXPECT_FALSE(std::isnan(asdr(p, 0.5, 0.0)));
}

// The attack noise uses the envelope with no held phase and no slow decay.
TEST(Asdr, NoiseShapeRisesThenDecays) {
  const AsdrParams noise{0.002, 0.0, 30.0};
  EXPECT_EQ(asdr(noise, 0.0, 0.002), 1.0);
  EXPECT_NEAR(asdr(noise, 0.0, 0.102), std::exp(-3.0), 1e-12);
}

TEST(PortableAsdr, IsTheSameEnvelopeToTheLastBit) {
  const AsdrParams p{0.1, 2.0, 8.0};
  for (int i = 0; i <= 2000; ++i) {
    const double t = i * 0.0007;  // seconds, through rise, hold and release
    const double reference = asdr(p, 0.5, t);
    EXPECT_NEAR(portableAsdr(p, 0.5, t), reference, 2.3e-16 * reference) << t;
  }
  EXPECT_EQ(portableAsdr(p, 0.5, 0.05), asdr(p, 0.5, 0.05));  // the rise uses no exp
}

}  // namespace
}  // namespace song
