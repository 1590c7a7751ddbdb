// One exp per block for the modulation strength: within 1e-13 of the exact
// strength wherever it is taken, and refused where its series would not hold.
#include "synth/glide_strength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "library/audio.h"

namespace synth {
namespace {

// The strength at sample `index` in long double: start_mod exp(L c(f)).
long double exactStrength(const BlockGlide& g, int index) {
  const long double f = static_cast<long double>(index) * g.frac_per_sample;
  const long double cubic = ((g.a0 * f + g.a1) * f + g.a2) * f + g.p1;
  return g.start_mod * std::exp(static_cast<long double>(g.mod_log_ratio) * cubic);
}

// A glide over a note of `seconds`, the modulation envelope's first segment
// through p0 .. p3.
BlockGlide glideOver(double start_mod, double mod_log_ratio, std::array<double, 4> p, double seconds) {
  const double a0 = p[3] - p[2] - p[0] + p[1];
  return BlockGlide{start_mod, mod_log_ratio, a0, p[0] - p[1] - a0, p[2] - p[0], p[1],
                    library::inv_sample_rate / seconds};
}

TEST(GlideStrength, StaysWithinOnePartIn1e13OfTheExactStrength) {
  struct Case {
    std::string name;
    BlockGlide glide;
    int i0;
    int n;
  };
  const Case cases[] = {
      {"a song's glide, first block", glideOver(0.4, std::log(2.0), {0.8, 0.8, 0.45, 0.2}, 2.0), 0, fast_block},
      {"a song's glide, mid note", glideOver(0.4, std::log(2.0), {0.8, 0.8, 0.45, 0.2}, 2.0), 40 * fast_block,
       fast_block},
      {"a falling glide", glideOver(1.3, std::log(0.05), {0.1, 0.1, 0.9, 0.85}, 1.0), 90 * fast_block, fast_block},
      {"a short last block", glideOver(0.7, std::log(3.0), {0.2, 0.2, 0.9, 0.7}, 0.5), 50 * fast_block, 37},
      {"a block of one sample", glideOver(0.7, std::log(3.0), {0.2, 0.2, 0.9, 0.7}, 0.5), 1000, 1},
      {"a large exponent", glideOver(2e-200, 690.0, {1.0, 1.0, 1.0, 1.0}, 60.0), 3000, fast_block},
      {"a negative start", glideOver(-0.3, std::log(4.0), {0.5, 0.6, 0.2, 0.9}, 3.0), 7 * fast_block, fast_block},
      // The exponent moves by about 0.011 from the middle to either end.
      {"a steep glide, still taken", glideOver(0.5, std::log(1e6), {0.1, 0.1, 0.9, 0.85}, 3.0), 0, fast_block},
  };
  for (const Case& c : cases) {
    std::array<double, fast_block> strength{};
    const double bound = glideStrength(c.glide, c.i0, c.n, strength.data());
    ASSERT_GE(bound, 0.0) << c.name;
    double largest = 0.0;
    for (int j = 0; j < c.n; ++j) {
      const long double exact = exactStrength(c.glide, c.i0 + j);
      EXPECT_LE(std::fabs(static_cast<double>((strength[static_cast<size_t>(j)] - exact) / exact)), 1e-13)
          << c.name << ", sample " << j;
      largest = std::max(largest, std::fabs(strength[static_cast<size_t>(j)]));
    }
    EXPECT_GE(bound, largest) << c.name;
  }
}

TEST(GlideStrength, WithoutModulationStrengthEverySampleIsZero) {
  std::array<double, fast_block> strength{};
  strength.fill(1.0);
  ASSERT_GE(glideStrength(glideOver(0.0, 0.0, {0.8, 0.8, 0.45, 0.2}, 1.0), 512, fast_block, strength.data()), 0.0);
  for (const double s : strength) EXPECT_EQ(s, 0.0);
}

TEST(GlideStrength, IsRefusedWhereItsSeriesWouldNotHold) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    BlockGlide glide;
  };
  const Case cases[] = {
      // A millionfold glide over a tenth of a second moves the exponent by
      // about 0.2 over a block.
      {"a steep glide", glideOver(0.5, std::log(1e6), {0.1, 0.1, 0.9, 0.85}, 0.1)},
      {"an exponent past 700", glideOver(1e-300, 701.0, {1.0, 1.0, 1.0, 1.0}, 60.0)},
      {"an exponent below -700", glideOver(1.0, -701.0, {1.0, 1.0, 1.0, 1.0}, 60.0)},
      {"a NaN glide", glideOver(0.5, nan, {0.1, 0.1, 0.9, 0.85}, 1.0)},
      {"an infinite glide", glideOver(0.5, inf, {0.1, 0.1, 0.9, 0.85}, 1.0)},
      {"a NaN envelope", glideOver(0.5, 1.0, {0.1, nan, 0.9, 0.85}, 1.0)},
  };
  for (const Case& c : cases) {
    std::array<double, fast_block> strength{};
    strength.fill(7.0);
    EXPECT_LT(glideStrength(c.glide, 2 * fast_block, fast_block, strength.data()), 0.0) << c.name;
    EXPECT_EQ(strength[0], 7.0) << c.name << ": nothing is written";
  }
}

}  // namespace
}  // namespace synth
