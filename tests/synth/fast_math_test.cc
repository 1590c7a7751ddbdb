// The fast path's own sin, cos, exp and log and the sample loops' quick
// variants against the C library, over dense samples of the ranges they are
// used on and at the edges, and the array versions of every kernel build
// against them bit for bit.
#include "synth/fast_math.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "synth/render_kernels.h"

namespace synth::fast_math {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

enum class Function { sin, cos, exp, log };

double own(Function f, double x) {
  switch (f) {
    case Function::sin:
      return fastSin(x);
    case Function::cos:
      return fastCos(x);
    case Function::exp:
      return fastExp(x);
    case Function::log:
      return fastLog(x);
  }
  return nan;
}

double library(Function f, double x) {
  switch (f) {
    case Function::sin:
      return std::sin(x);
    case Function::cos:
      return std::cos(x);
    case Function::exp:
      return std::exp(x);
    case Function::log:
      return std::log(x);
  }
  return nan;
}

// |a - b| in units of the last place of b (the spacing of doubles at |b|).
double ulpError(double a, double b) {
  if (a == b) return 0.0;
  const double b_abs = std::fabs(b);
  const double ulp = std::nextafter(b_abs, inf) - b_abs;
  return std::fabs(a - b) / ulp;
}

struct Range {
  const char* name;
  Function f;
  double lo, hi;
  double max_ulp;       // for results of magnitude 2^-20 and more
  double max_absolute;  // for every result
};

// The ranges the kernels use, and the whole domain where the function has
// one. sin and cos results near 0 are held to an absolute bound: their
// reduced argument is as exact as its own spacing, not as the result's.
constexpr Range ranges[] = {
    {"sin near 0", Function::sin, -4.0, 4.0, 2.0, 0x1p-52},
    {"sin of a note's phases", Function::sin, -2e6, 2e6, 2.0, 0x1p-52},
    {"sin up to 2^27", Function::sin, -0x1p27, 0x1p27, 2.0, 0x1p-52},
    {"cos near 0", Function::cos, -4.0, 4.0, 2.0, 0x1p-52},
    {"cos up to 2^27", Function::cos, -0x1p27, 0x1p27, 2.0, 0x1p-52},
    {"exp of envelopes and powers", Function::exp, -60.0, 5.0, 2.0, 0.0},
    {"exp of tiny arguments", Function::exp, -1e-6, 1e-6, 1.0, 0.0},
    {"exp over its whole finite range", Function::exp, -708.0, 709.7, 2.0, 0.0},
    {"log of a sample's magnitude", Function::log, 0.0, 1.0, 2.0, 0.0},
    {"log near 1", Function::log, 0.999, 1.001, 2.0, 0.0},
    {"log of frequencies", Function::log, 1.0, 30000.0, 2.0, 0.0},
    {"log of huge numbers", Function::log, 1e300, 1.7e308, 2.0, 0.0},
};

class FastMathRange : public ::testing::TestWithParam<Range> {};

TEST_P(FastMathRange, StaysWithinItsStatedErrorOfTheCLibrary) {
  const Range& r = GetParam();
#ifdef _WIN32
  // mingw-w64's sin and cos come from the x87 fsin and fcos, whose own error
  // reaches several ulp near multiples of pi/2 and grows with the argument:
  // no yardstick for these ranges. The Linux suite holds them to glibc, and
  // fast_math_platforms.sh shows the mingw-w64 builds compute the same bits.
  if (r.f == Function::sin || r.f == Function::cos) GTEST_SKIP() << "the C library's sin and cos are too coarse here";
#endif
  constexpr int samples = 400000;
  std::mt19937_64 rng(20);
  std::uniform_real_distribution<double> uniform(r.lo, r.hi);
  double worst_ulp = 0.0, worst_ulp_at = 0.0, worst_abs = 0.0, worst_abs_at = 0.0;
  for (int i = 0; i < 2 * samples; ++i) {
    // Evenly spaced samples, then random ones between them.
    const double x = i < samples ? r.lo + (r.hi - r.lo) * (i / double(samples - 1)) : uniform(rng);
    const double a = own(r.f, x);
    const double b = library(r.f, x);
    const double abs_error = std::fabs(a - b);
    if (abs_error > worst_abs) worst_abs = abs_error, worst_abs_at = x;
    if (std::fabs(b) >= 0x1p-20 || r.max_absolute == 0.0) {
      const double ulp = ulpError(a, b);
      if (ulp > worst_ulp) worst_ulp = ulp, worst_ulp_at = x;
    }
  }
  EXPECT_LE(worst_ulp, r.max_ulp) << "at x = " << worst_ulp_at;
  if (r.max_absolute > 0.0) {
    EXPECT_LE(worst_abs, r.max_absolute) << "at x = " << worst_abs_at;
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, FastMathRange, ::testing::ValuesIn(ranges),
                         [](const ::testing::TestParamInfo<Range>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

struct Edge {
  Function f;
  double x;
  double expected;  // NaN: a NaN is expected
};

// Not constexpr: two expected values come from the C library.
const Edge edges[] = {
    {Function::sin, 0.0, 0.0},          {Function::sin, 1e-300, 1e-300},
    {Function::sin, 5e-324, 5e-324},    {Function::sin, -1e-300, -1e-300},
    {Function::sin, inf, nan},          {Function::sin, -inf, nan},
    {Function::sin, nan, nan},          {Function::cos, 0.0, 1.0},
    {Function::cos, 1e-300, 1.0},       {Function::cos, inf, nan},
    {Function::cos, nan, nan},          {Function::exp, 0.0, 1.0},
    {Function::exp, -0.0, 1.0},         {Function::exp, 1e-300, 1.0},
    {Function::exp, 709.8, inf},        {Function::exp, 1e308, inf},
    {Function::exp, inf, inf},          {Function::exp, -745.2, 0.0},
    {Function::exp, -1e308, 0.0},       {Function::exp, -inf, 0.0},
    {Function::exp, nan, nan},          {Function::log, 1.0, 0.0},
    {Function::log, 0.0, -inf},         {Function::log, -0.0, -inf},
    {Function::log, -1.0, nan},         {Function::log, -inf, nan},
    {Function::log, inf, inf},          {Function::log, nan, nan},
    {Function::log, 5e-324, std::log(5e-324)}, {Function::log, 1.7e308, std::log(1.7e308)},
};

TEST(FastMath, GivesTheCLibrarysValuesAtTheEdges) {
  for (const Edge& e : edges) {
    const double got = own(e.f, e.x);
    if (std::isnan(e.expected))
      EXPECT_TRUE(std::isnan(got)) << static_cast<int>(e.f) << " of " << e.x << " gave " << got;
    else
      EXPECT_LE(ulpError(got, e.expected), 1.0) << static_cast<int>(e.f) << " of " << e.x << " gave " << got;
  }
}

TEST(FastMath, ReachesTheSubnormalResultsOfExp) {
  for (const double x : {-708.5, -720.0, -740.0, -744.0, -745.0}) {
    const double a = fastExp(x);
    const double b = std::exp(x);
    EXPECT_LE(std::fabs(a - b), std::numeric_limits<double>::denorm_min()) << "exp(" << x << ")";
    EXPECT_GT(a, 0.0) << "exp(" << x << ")";
  }
}

TEST(FastMath, KeepsSinAndCosOfHugeArgumentsWithinOne) {
  for (const double x : {1e9, -3e12, 1e15, 0x1p52, 1e300, -1.7e308}) {
    EXPECT_LE(std::fabs(fastSin(x)), 1.0) << x;
    EXPECT_LE(std::fabs(fastCos(x)), 1.0) << x;
  }
}

// The quick variants of the sample loops, against the C library over the
// ranges the kernels give them: sin absolutely (results near 0 come from a
// reduced argument that is only as exact as its own spacing), exp and the
// power relatively.
struct QuickRange {
  const char* name;
  double (*own)(double);
  double (*library)(double);
  double lo, hi;
  bool relative;
  double max_error;
};

const QuickRange quick_ranges[] = {
    {"sin near 0", quickSin, [](double x) { return std::sin(x); }, -4.0, 4.0, false, 4e-13},
    {"sin of a note's phases", quickSin, [](double x) { return std::sin(x); }, -2e6, 2e6, false, 4e-13},
    {"sin up to 2^27", quickSin, [](double x) { return std::sin(x); }, -0x1p27, 0x1p27, false, 4e-13},
    // |x| log2(e) rounds to within |x| 1.6e-16, which the result keeps.
    {"exp of modulation glides", quickExp, [](double x) { return std::exp(x); }, -10.0, 10.0, true, 1e-13},
    {"exp of noise decays", quickExp, [](double x) { return std::exp(x); }, -60.0, 5.0, true, 1e-13},
    {"exp down to 2^-1022", quickExp, [](double x) { return std::exp(x); }, -708.0, 708.0, true, 3e-13},
};

class QuickMathRange : public ::testing::TestWithParam<QuickRange> {};

TEST_P(QuickMathRange, StaysWithinItsStatedErrorOfTheCLibrary) {
  const QuickRange& r = GetParam();
  constexpr int samples = 400000;
  std::mt19937_64 rng(21);
  std::uniform_real_distribution<double> uniform(r.lo, r.hi);
  double worst = 0.0, worst_at = 0.0;
  for (int i = 0; i < 2 * samples; ++i) {
    const double x = i < samples ? r.lo + (r.hi - r.lo) * (i / double(samples - 1)) : uniform(rng);
    const double b = r.library(x);
    const double error = std::fabs(r.own(x) - b) / (r.relative ? std::fabs(b) : 1.0);
    if (!(error <= worst)) worst = error, worst_at = x;  // a NaN is the worst of all
  }
  EXPECT_LE(worst, r.max_error) << "at x = " << worst_at;
}

INSTANTIATE_TEST_SUITE_P(Ranges, QuickMathRange, ::testing::ValuesIn(quick_ranges),
                         [](const ::testing::TestParamInfo<QuickRange>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The squaring power of a sample's magnitude: relative error within
// 3e-13 (1 + |w|) against the C library, over magnitudes from 2^-1000 to 1
// (log-uniform, the small ones make the largest exponents) and the exponents
// a configuration can give.
TEST(QuickMath, PowerOfAMagnitudeStaysWithinItsStatedError) {
  std::mt19937_64 rng(22);
  std::uniform_real_distribution<double> log2_magnitude(-1000.0, 0.0);
  std::uniform_real_distribution<double> near_one(0.5, 1.0);
  for (const double w : {-1.0, -0.75, -0.5, -0.3, -0.01, 0.25, 0.5}) {
    double worst = 0.0, worst_at = 0.0;
    for (int i = 0; i < 200000; ++i) {
      const double a = i % 2 == 0 ? std::exp2(log2_magnitude(rng)) : near_one(rng);
      const double b = std::pow(a, w);
      if (!std::isnormal(b)) continue;
      const double error = std::fabs(quickPow(a, w) - b) / b;
      if (!(error <= worst)) worst = error, worst_at = a;
    }
    EXPECT_LE(worst, 3e-13 * (1.0 + std::fabs(w))) << "w = " << w << ", a = " << worst_at;
  }
}

TEST(QuickMath, KeepsTheEdgesOfTheSampleLoopsFinite) {
  // A zero sample times its power stays zero, even for exponents whose power
  // of 0 is infinite; subnormal magnitudes count as 2^-1022.
  for (const double w : {-2.0, -1.0, -0.5, 0.0, 0.5}) {
    const double p0 = quickPow(0.0, w);
    EXPECT_TRUE(std::isfinite(p0)) << w;
    EXPECT_EQ(0.0 * p0, 0.0) << w;
    EXPECT_EQ(quickPow(5e-324, w), p0) << w;
    EXPECT_EQ(quickPow(1.0, w), 1.0) << w;
  }
  EXPECT_EQ(quickPow(0.0, -0.5), 0x1p511);
  EXPECT_EQ(quickPow(0.0, -2.0), 0x1p1022);  // the exponent is kept within 1022
  EXPECT_EQ(quickExp(0.0), 1.0);
  EXPECT_EQ(quickExp(1e6), 0x1p1022);
  EXPECT_EQ(quickExp(-1e6), 0x1p-1022);
  EXPECT_TRUE(std::isnan(quickExp(nan)));
  EXPECT_EQ(quickSin(0.0), 0.0);
  for (const double x : {1e9, -3e12, 1e15, 0x1p52, 1e300, -1.7e308}) EXPECT_LE(std::fabs(quickSin(x)), 1.0) << x;
  for (const double x : {inf, -inf, nan}) EXPECT_TRUE(std::isnan(quickSin(x))) << x;
}

// The bits of a number; every NaN counts as one value, since which operand's
// NaN an instruction passes on is not part of the arithmetic.
std::uint64_t bits(double x) {
  if (std::isnan(x)) return 0x7ff8000000000000;
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The in-range variants leave out guards and clamps that never act inside
// their ranges, so there they must give the full functions' bits: over
// dense samples of each range, its edges and the arguments just inside.
TEST(QuickMath, InRangeVariantsGiveTheFullFunctionsBitsInsideTheirRanges) {
  std::mt19937_64 rng(23);
  const auto dense = [&rng](double lo, double hi) {
    std::uniform_real_distribution<double> uniform(lo, hi);
    std::vector<double> v = {lo, hi, std::nextafter(lo, hi), std::nextafter(hi, lo), 0.0, -0.0};
    for (int i = 0; i < 300000; ++i) v.push_back(uniform(rng));
    return v;
  };
  for (const double x : dense(-0x1p27, 0x1p27)) ASSERT_EQ(bits(quickSinInRange(x)), bits(quickSin(x))) << x;
  for (const double x : dense(-4.0, 4.0)) ASSERT_EQ(bits(quickSinInRange(x)), bits(quickSin(x))) << x;
  for (const double x : dense(-700.0, 700.0)) ASSERT_EQ(bits(quickExpInRange(x)), bits(quickExp(x))) << x;
  EXPECT_EQ(bits(quickSinInRange(nan)), bits(quickSin(nan)));
  EXPECT_EQ(bits(quickExpInRange(nan)), bits(quickExp(nan)));
  std::uniform_real_distribution<double> log2_magnitude(-1074.0, 1.0);
  for (const double w : {-max_in_range_power, -0.6, -0.15, 0.3, max_in_range_power}) {
    for (const double a : {0.0, 5e-324, 0x1p-1022, 1.0, 2.0})
      EXPECT_EQ(bits(quickPowInRange(a, w)), bits(quickPow(a, w))) << a << " ^ " << w;
    for (int i = 0; i < 100000; ++i) {
      const double a = std::exp2(log2_magnitude(rng));
      ASSERT_EQ(bits(quickPowInRange(a, w)), bits(quickPow(a, w))) << a << " ^ " << w;
    }
  }
}

// Every build's array maths gives the bits of the inline functions, in the
// vector body and in the scalar tail of any length.
TEST(FastMath, EveryKernelBuildComputesTheSameBits) {
  std::vector<double> in;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> wide(-800.0, 800.0);
  for (int i = 0; i < 4099; ++i) in.push_back(wide(rng));
  for (const double x : {0.0, -0.0, 5e-324, 1e-300, 1e300, inf, -inf, nan, 709.8, -745.5}) in.push_back(x);
  std::vector<double> positive(in.size());
  for (size_t i = 0; i < in.size(); ++i) positive[i] = std::fabs(in[i]) * 1e-3;

  for (const CpuLevel level : {CpuLevel::baseline, CpuLevel::avx2, CpuLevel::avx512}) {
    const RenderKernels* kernels = kernelsFor(level);
    if (kernels == nullptr) continue;  // this CPU cannot run the level
    for (const int n : {static_cast<int>(in.size()), 1, 7, 13}) {
      std::vector<double> out(in.size());
      kernels->math.sin(in.data(), out.data(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(bits(out[i]), bits(fastSin(in[i]))) << kernels->name << " sin " << in[i];
      kernels->math.exp(in.data(), out.data(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(bits(out[i]), bits(fastExp(in[i]))) << kernels->name << " exp " << in[i];
      kernels->math.log(positive.data(), out.data(), n);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(bits(out[i]), bits(fastLog(positive[i]))) << kernels->name << " log " << positive[i];
      kernels->math.quick_sin(in.data(), out.data(), n);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(bits(out[i]), bits(quickSin(in[i]))) << kernels->name << " quickSin " << in[i];
      kernels->math.quick_exp(in.data(), out.data(), n);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(bits(out[i]), bits(quickExp(in[i]))) << kernels->name << " quickExp " << in[i];
      for (const double w : {-0.6, 0.3}) {
        kernels->math.quick_pow(positive.data(), w, out.data(), n);
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(bits(out[i]), bits(quickPow(positive[i], w))) << kernels->name << " quickPow " << positive[i];
      }
    }
  }
}

}  // namespace
}  // namespace synth::fast_math
