// The program's own exp, log and pow: correctly rounded on known answers,
// the special cases of the C functions, within one unit in the last place of
// the C library everywhere, the same bits as recorded on every system, and
// the quick paths of exp and log giving the careful evaluation's bits.
#include "library/portable_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "library/double_double_math.h"

namespace library {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Correctly rounded values, computed to 80 digits elsewhere.
TEST(PortableMath, GivesTheCorrectlyRoundedValueOnKnownAnswers) {
  const std::pair<double, double> exps[] = {
      {0.0, 1.0},
      {1.0, 0x1.5bf0a8b145769p+1},
      {-1.0, 0x1.78b56362cef38p-2},
      {0.5, 0x1.a61298e1e069cp+0},
      {10.0, 0x1.5829dcf950560p+14},
      {-20.5, 0x1.57a3afeed00abp-30},
      {700.0, 0x1.d945df4f8ec8ep+1009},
      {-700.0, 0x1.14f2b0fb9307fp-1010},
      {1e-10, 0x1.000000006df38p+0},
      {0.1, 0x1.1aec7b35a00d4p+0},
  };
  for (auto [x, y] : exps) EXPECT_EQ(portableExp(x), y) << "exp " << x;
  const std::pair<double, double> logs[] = {
      {1.0, 0.0},
      {2.0, 0x1.62e42fefa39efp-1},
      {10.0, 0x1.26bb1bbb55516p+1},
      {0.1, -0x1.26bb1bbb55515p+1},
      {1e-300, -0x1.5963447f87fb5p+9},
      {1e300, 0x1.5963447f87fb5p+9},
      {1.0000001, 0x1.ad7f2847b6492p-24},
      {0.9999999, -0x1.ad7f2b1049b9fp-24},
      {5e-324, -0x1.74385446d71c3p+9},
      {123456.789, 0x1.77281cad8a844p+3},
  };
  for (auto [x, y] : logs) EXPECT_EQ(portableLog(x), y) << "log " << x;
  const struct {
    double x, y, result;
  } pows[] = {
      {2.0, 0.5, 0x1.6a09e667f3bcdp+0},    {10.0, -3.0, 0x1.0624dd2f1a9fcp-10}, {1.5, -2.25, 0x1.9b3d438ada293p-2},
      {0.8, 17.3, 0x1.590bb7ed32156p-6},   {3.0, 40.0, 0x1.517168a4523fdp+63},  {-2.0, 3.0, -8.0},
      {-2.0, -2.0, 0.25},
  };
  for (const auto& p : pows) EXPECT_EQ(portablePow(p.x, p.y), p.result) << "pow " << p.x << " " << p.y;
}

TEST(PortableMath, HandlesTheSpecialCasesLikeTheCFunctions) {
  EXPECT_EQ(portableExp(inf), inf);
  EXPECT_EQ(portableExp(-inf), 0.0);
  EXPECT_EQ(portableExp(710.0), inf);
  EXPECT_EQ(portableExp(-746.0), 0.0);
  EXPECT_TRUE(std::isnan(portableExp(std::nan(""))));
  EXPECT_EQ(portableLog(0.0), -inf);
  EXPECT_EQ(portableLog(inf), inf);
  EXPECT_TRUE(std::isnan(portableLog(-1.0)));
  EXPECT_TRUE(std::isnan(portableLog(std::nan(""))));
  const double values[] = {-inf, -3.0, -2.0, -1.0, -0.5, -0.0, 0.0, 0.5, 1.0, 2.0, 3.0, inf, 1e300, -1e300, 1.5};
  for (double x : values)
    for (double y : values) {
      const double ours = portablePow(x, y);
      const double theirs = std::pow(x, y);
      if (std::isnan(theirs)) {
        EXPECT_TRUE(std::isnan(ours)) << "pow " << x << " " << y;
      } else {
        EXPECT_EQ(ours, theirs) << "pow " << x << " " << y;
        EXPECT_EQ(std::signbit(ours), std::signbit(theirs)) << "pow " << x << " " << y;
      }
    }
}

// Successive values of a 64-bit linear congruential generator, mapped onto
// [low, high): the same inputs on every system.
class Inputs {
 public:
  double next(double low, double high) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return low + (high - low) * static_cast<double>(state_ >> 11) * 0x1p-53;
  }

 private:
  std::uint64_t state_ = 1;
};

double ulpDistance(double a, double b) { return std::fabs(a - b) / (std::nextafter(std::fabs(b), inf) - std::fabs(b)); }

TEST(PortableMath, StaysWithinOneUnitInTheLastPlaceOfTheCLibrary) {
  Inputs in;
  for (int i = 0; i < 200000; ++i) {
    const double x = in.next(-745.0, 709.0);
    ASSERT_LE(ulpDistance(portableExp(x), std::exp(x)), 1.0) << "exp " << x;
    const double y = std::ldexp(in.next(0.5, 1.0), static_cast<int>(in.next(-1070.0, 1020.0)));
    ASSERT_LE(ulpDistance(portableLog(y), std::log(y)), 1.0) << "log " << y;
    const double near_one = in.next(0.99, 1.01);
    ASSERT_LE(ulpDistance(portableLog(near_one), std::log(near_one)), 1.0) << "log " << near_one;
    const double base = in.next(0.01, 20.0);
    const double power = in.next(-30.0, 30.0);
    ASSERT_LE(ulpDistance(portablePow(base, power), std::pow(base, power)), 1.0) << "pow " << base << " " << power;
  }
}

// The bits of many results, folded into one number recorded on Linux: the
// Windows build must give the same.
TEST(PortableMath, GivesTheRecordedBitsOnEverySystem) {
  Inputs in;
  std::uint64_t digest = 0xcbf29ce484222325ULL;
  auto fold = [&digest](double v) { digest = (digest ^ std::bit_cast<std::uint64_t>(v)) * 0x100000001b3ULL; };
  for (int i = 0; i < 300000; ++i) {
    fold(portableExp(in.next(-50.0, 50.0)));
    fold(portableLog(in.next(1e-3, 1e4)));
    fold(portablePow(in.next(0.1, 10.0), in.next(-5.0, 5.0)));
  }
  EXPECT_EQ(digest, 0x1d6bdcf8ebdff2eaULL) << std::hex << "0x" << digest;
}

// Arguments of one kind for the comparisons below.
struct ArgumentRange {
  const char* name;
  std::vector<double> arguments;
  bool all_quick = true;  // false: half of them lie outside what the quick path takes
};

std::vector<double> uniform(double low, double high, int count) {
  Inputs in;
  std::vector<double> v;
  for (int i = 0; i < count; ++i) v.push_back(in.next(low, high));
  return v;
}

// Up to `count` finite doubles on each side of every value of `centres`,
// the centres too.
std::vector<double> around(const std::vector<double>& centres, int count) {
  std::vector<double> v;
  for (double c : centres) {
    double below = c;
    double above = c;
    v.push_back(c);
    for (int i = 0; i < count; ++i) {
      below = std::nextafter(below, -inf);
      above = std::nextafter(above, inf);
      for (double x : {below, above})
        if (std::isfinite(x)) v.push_back(x);
    }
  }
  return v;
}

std::vector<ArgumentRange> logArguments() {
  Inputs in;
  std::vector<double> every_binade;
  for (int e = -1022; e <= 1023; ++e)
    for (int i = 0; i < 100; ++i) every_binade.push_back(std::ldexp(in.next(1.0, 2.0), e));
  // The quick log's table points i/256 and the middles between them, where
  // its reduction changes point, and the limits of its mantissa at sqrt(2).
  std::vector<double> table_edges;
  for (int i = 181; i <= 362; ++i) {
    for (double m : {i / 256.0, (i + 0.5) / 256.0})
      for (int e : {-3, 0, 1, 40}) table_edges.push_back(std::ldexp(m, e));
  }
  for (int e : {-1, 0, 1}) table_edges.push_back(std::ldexp(std::sqrt(2.0), e));
  return {
      {"1 + a frequency ratio, as the score takes it", uniform(2.0, 5000.0, 1500000)},
      {"every binade", every_binade},
      {"next to 1", uniform(1.0 - 0x1p-7, 1.0 + 0x1p-7, 300000)},
      {"very close to 1", uniform(1.0 - 0x1p-30, 1.0 + 0x1p-30, 100000)},
      {"table points and middles", around(table_edges, 40)},
      {"largest and smallest normal numbers, and subnormal ones",
       around({std::numeric_limits<double>::max(), std::numeric_limits<double>::min()}, 1000), false},
  };
}

std::vector<ArgumentRange> expArguments() {
  // Where the quick exp's reduction changes k: the middles between
  // multiples of ln2/64.
  std::vector<double> middles;
  for (int k = -64 * 12; k <= 64 * 12; k += 7) middles.push_back((k + 0.5) * dd::ln2_64_hi);
  return {
      {"an envelope's decay", uniform(-60.0, 0.0, 1500000)},
      {"the whole quick range", uniform(-700.0, 700.0, 500000)},
      {"near 0", uniform(-0x1p-20, 0x1p-20, 100000)},
      {"middles between reduction points", around(middles, 30)},
      {"the limits of the quick range", around({-700.0, 700.0}, 1000), false},
  };
}

// The quick paths must return what the careful evaluation rounds to, on
// every argument; and they must decide almost all of them, or the
// comparison would say little about them.
TEST(PortableMath, QuickPathsGiveTheCarefulEvaluationsBits) {
  struct Function {
    const char* name;
    std::vector<ArgumentRange> ranges;
    bool (*quick)(double, double&);
    double (*careful)(double);
    double (*program)(double);
  };
  const Function functions[] = {
      {"log", logArguments(), quickPortableLog, [](double x) { return dd::carefulLog(x).hi; }, portableLog},
      {"exp", expArguments(), quickPortableExp, [](double x) { return dd::carefulExp(x, 0.0); }, portableExp},
  };
  for (const Function& f : functions) {
    for (const ArgumentRange& range : f.ranges) {
      std::size_t decided = 0;
      for (double x : range.arguments) {
        const double careful = f.careful(x);
        double quick;
        if (f.quick(x, quick)) {
          ++decided;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(quick), std::bit_cast<std::uint64_t>(careful))
              << f.name << " " << std::hexfloat << x << " (" << range.name << ")";
        }
        ASSERT_EQ(std::bit_cast<std::uint64_t>(f.program(x)), std::bit_cast<std::uint64_t>(careful))
            << f.name << " " << std::hexfloat << x << " (" << range.name << ")";
      }
      const std::size_t expected = range.all_quick ? range.arguments.size() * 9 / 10 : range.arguments.size() / 4;
      EXPECT_GT(decided, expected) << f.name << " (" << range.name << ")";
    }
  }
}

// Results within a millionth of a unit in the last place of the middle
// between two doubles (found by search): the quick paths cannot tell which
// way they round and leave them to the careful evaluation. Its results here
// are the correctly rounded values (checked to 250 bits elsewhere) but for
// e^(2^-53) = 1 + 2^-53 + 2^-107..., whose 2^-107 is below what the careful
// evaluation carries: it rounds the middle 1 + 2^-53 to even, 1. The program
// keeps that result, the same on every system.
TEST(PortableMath, LeavesResultsNextToTheMiddleBetweenTwoDoublesToTheCarefulEvaluation) {
  const struct {
    bool (*quick)(double, double&);
    double (*program)(double);
    double x, y;
  } cases[] = {
      {quickPortableExp, portableExp, 0x1p-53, 1.0},
      {quickPortableExp, portableExp, -0x1p-54, 1.0},
      {quickPortableExp, portableExp, 0x1.2665c42a8eee0p+1, 0x1.3f2aec266e385p+3},
      {quickPortableExp, portableExp, -0x1.8f79d04f736c1p+6, 0x1.e43adecc316f0p-145},
      {quickPortableLog, portableLog, 0x1.ccba1a29abc58p+10, 0x1.e138ef04356f6p+2},
      {quickPortableLog, portableLog, 0x1.3b8409299af8ap+11, 0x1.f55a8653b555fp+2},
      {quickPortableLog, portableLog, 0x1.c26d7dc2e11f3p+11, 0x1.0611860e3846bp+3},
  };
  for (const auto& c : cases) {
    double quick;
    EXPECT_FALSE(c.quick(c.x, quick)) << std::hexfloat << c.x;
    EXPECT_EQ(c.program(c.x), c.y) << std::hexfloat << c.x;
  }
}

}  // namespace
}  // namespace library
