// The runs of one chorus delay found by a few delays each: the same runs as
// the delays of every sample give, wherever the search is allowed.
#include "synth/chorus_delay.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "synth/render_kernels.h"

namespace synth {
namespace {

// Each case is walked in blocks of fast_block samples, and each run starts at j with the delay of
// sample i0 + j. monotoneRunEnd must give an end past j, every sample before that end must share
// the delay, and a run that stops inside the block must stop at a sample whose delay differs. A
// run may end at the block's edge without any change.
TEST(ChorusDelay, MonotoneRunsAreTheRunsOfEverySamplesDelay) {
  struct Case {
    std::string name;
    DelayGlide glide;
    int samples;  // how far into the note to check
  };
  const Case cases[] = {
      {"rising", {1.0 / 30000, 40000, 330.0, 400.0}, 40000},
      {"falling", {1.0 / 30000, 40000, 260.0, 90.0}, 40000},
      {"barely moving across a whole sample", {1e-4, 40000, 300.99995, 301.00005}, 10000},
      {"through zero", {1.0 / 20000, 40000, -50.0, 50.0}, 25000},
      {"up to the cap", {1.0 / 20000, 2000, 100.0, 5000.0}, 25000},
      {"reaching its end inside a block", {1.0 / 1000.5, 40000, 10.0, 700.0}, 3000},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(delaysMonotone(c.glide)) << c.name;
    int changes = 0;
    // The last block may run past c.samples, and its samples are checked as well.
    for (int i0 = 0; i0 < c.samples; i0 += fast_block) {
      int j = 0;
      while (j < fast_block) {
        const int run_delay = chorusDelayAt(c.glide, i0 + j);
        const int end = monotoneRunEnd(c.glide, i0, j, fast_block, run_delay);
        // Without this the while loop could stop advancing.
        ASSERT_GT(end, j) << c.name;
        for (int m = j; m < end; ++m) ASSERT_EQ(chorusDelayAt(c.glide, i0 + m), run_delay) << c.name << ", " << i0 + m;
        if (end < fast_block) {
          ASSERT_NE(chorusDelayAt(c.glide, i0 + end), run_delay) << c.name << ", " << i0 + end;
          ++changes;
        }
        j = end;
      }
    }
    // Only changes found inside a block are counted, so a case whose delay changed only at block
    // edges would fail here.
    EXPECT_GT(changes, 0) << c.name << ": the delay should change somewhere";
  }
}

TEST(ChorusDelay, DelaysThatMayWobbleAreNotSearched) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    DelayGlide glide;
  };
  const Case cases[] = {
      {"equal ends", {1.0 / 30000, 40000, 301.0, 301.0}},
      {"ends a rounding apart", {1.0 / 30000, 40000, 301.0, 301.0 + 0x1p-40}},
      {"a NaN end", {1.0 / 30000, 40000, nan, 400.0}},
      {"an infinite end", {1.0 / 30000, 40000, 330.0, inf}},
      {"no time step", {0.0, 40000, 330.0, 400.0}},
      {"a NaN time step", {nan, 40000, 330.0, 400.0}},
  };
  // Each case has an equal, NaN or infinite end, or a zero or NaN time step, and delaysMonotone
  // must refuse every one of them.
  for (const Case& c : cases) EXPECT_FALSE(delaysMonotone(c.glide)) << c.name;
}

}  // namespace
}  // namespace synth
