// The program's own exp, log and pow: correctly rounded on known answers,
// the special cases of the C functions, within one unit in the last place of
// the C library everywhere, and the same bits as recorded on every system.
#include "library/portable_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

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

}  // namespace
}  // namespace library
