// The program's exp, log and pow: each the careful double-double evaluation
// (double_double_math.h) rounded to double. exp and log first try a quick
// evaluation carrying about 64 bits, with a bound on its error; when every
// value within that bound rounds to the same double, that double is also
// what the careful evaluation rounds to, and it is returned. Otherwise (a
// result within about 2^-62 of the middle between two doubles, a few
// arguments in a thousand) the careful evaluation decides. So the quick
// paths change the time, never a bit.
//
// Why the two agree: the careful value V lies within 2^-68 |v| of the true
// value v, and the quick value Q within the error bound b minus that; if
// every number within b of Q rounds to y, V does too, and the careful result
// is y. The bounds below hold with room to spare (estimates in the comments),
// and tests compare both evaluations on millions of arguments.
#include "library/portable_math.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "library/double_double_math.h"

namespace library {
namespace {

using dd::DD;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
// exp's argument beyond which the result is infinite, and below which it is 0.
constexpr double exp_overflow = 709.79;
constexpr double exp_underflow = -745.2;

// The quick log splits m in [sqrt(1/2), sqrt(2)) at the nearest point c = i/256
// and multiplies by r, 1/c cut to 24 significant bits, so that m r lies within
// 2^-8.49 of 1 and log m = log(m r) - log r.
constexpr int quick_log_first = 181;  // nearest i to 256 sqrt(1/2)
constexpr int quick_log_last = 362;   // nearest i to 256 sqrt(2)
constexpr int quick_log_points = quick_log_last - quick_log_first + 1;
constexpr double quick_log_steps = 256.0;  // table points per unit of m
constexpr int reciprocal_cut_bits = 29;    // 53 - 24: r keeps 24 significant bits
constexpr int mantissa_cut_bits = 27;      // m's upper 26 bits, so m_hi r is exact
// ln 2 with its upper part cut to 42 significant bits, so that e ln2_hi is
// exact for every binary exponent e (at most 11 bits).
constexpr double ln2_hi = 0x1.62e42fefa38p-1;
constexpr double ln2_lo = 0x1.ef35793c76730p-45;

// The quick exp reduces x by k ln2/64 with ln2/64 cut to 36 significant bits,
// so that k ln2/64_hi is exact for every k the quick path meets (|k| < 2^16).
constexpr double quick_exp_limit = 700.0;  // |x| up to here: every result a normal double
constexpr double ln2_64_hi36 = 0x1.62e42fefap-7;
constexpr double ln2_64_lo36 = 0x1.cf79abc9e3b3ap-46;
// Adding and taking away 1.5 * 2^52 rounds a number below 2^51 to a whole one.
constexpr double round_shift = 0x1.8p52;

// The quick paths' error bounds, relative to the result: about 2^-65 for
// the quick log and 2^-65.3 for the quick exp by the estimates below, plus
// 2^-68 for the careful value's own error. The quick log's second term
// covers the rounding of z^2 and of its sum when log m is small.
constexpr double quick_log_relative_bound = 0x1p-62;
constexpr double quick_log_square_bound = 0x1p-48;
constexpr double quick_exp_relative_bound = 0x1p-62;

struct QuickLogPoint {
  double r = 1.0;      // 1/c cut to 24 significant bits
  DD minus_log_r;      // -log r
};

struct QuickTables {
  std::array<QuickLogPoint, quick_log_points> log;
  std::array<DD, 64> exp;  // 2^(j/64)
};

QuickTables makeQuickTables() {
  QuickTables t;
  for (int i = quick_log_first; i <= quick_log_last; ++i) {
    QuickLogPoint& point = t.log[static_cast<std::size_t>(i - quick_log_first)];
    point.r = dd::keepUpperBits(quick_log_steps / i, reciprocal_cut_bits);
    if (point.r != 1.0) {
      const DD log_r = dd::slowLog(point.r);
      point.minus_log_r = {-log_r.hi, -log_r.lo};
    }
  }
  for (int j = 0; j < 64; ++j) t.exp[static_cast<std::size_t>(j)] = dd::expTablePoint(j);
  return t;
}

// Small, so that the check of the tables' one-time construction is inlined.
inline const QuickTables& quickTables() {
  static const QuickTables tables = makeQuickTables();
  return tables;
}

// True when every value within `bound` of hi + lo rounds to the same double,
// written to `result`.
bool roundsSurely(double hi, double lo, double bound, double& result) {
  result = hi + lo;
  return hi + (lo + bound) == result && hi + (lo - bound) == result;
}

constexpr double smallest_normal = 0x1p-1022;
constexpr double largest_finite = std::numeric_limits<double>::max();

}  // namespace

bool quickPortableLog(double x, double& result) {
  if (!(x >= smallest_normal && x <= largest_finite)) return false;
  const auto bits = std::bit_cast<std::uint64_t>(x);
  constexpr std::uint64_t mantissa_bits = (std::uint64_t{1} << 52) - 1;
  int e = static_cast<int>(bits >> 52) - 1023;
  double m = std::bit_cast<double>((bits & mantissa_bits) | (std::uint64_t{1023} << 52));  // [1, 2)
  if (m * dd::sqrt_half >= 1.0) {
    m *= 0.5;
    ++e;
  }
  const int i = static_cast<int>(m * quick_log_steps + 0.5);
  const QuickLogPoint& point = quickTables().log[static_cast<std::size_t>(i - quick_log_first)];
  // z = m r - 1 exactly: both products are exact (26 + 24 and 27 + 24 bits)
  // and m_hi r lies within a factor 2 of 1.
  const double m_hi = dd::keepUpperBits(m, mantissa_cut_bits);
  const DD z = dd::twoSum(m_hi * point.r - 1.0, (m - m_hi) * point.r);
  const double zh = z.hi;
  const double zh2 = zh * zh;
  // log(1 + z) = z - z^2/2 + z^3/3 - ... to z^8: the rest is below
  // |z|^9/9 <= 2^-71 |z|; z.lo enters through z.lo (1 - zh).
  const double tail =
      zh2 * zh * (1.0 / 3 - zh * (1.0 / 4 - zh * (1.0 / 5 - zh * (1.0 / 6 - zh * (1.0 / 7 - zh * (1.0 / 8))))));
  // e ln2 - log r + zh, the large parts, summed exactly; everything else
  // is small and summed in double.
  const DD big = dd::twoSum(e * ln2_hi, point.minus_log_r.hi);
  const DD sum = dd::twoSum(big.hi, zh);
  const double lo = ((big.lo + sum.lo) + (point.minus_log_r.lo + e * ln2_lo)) + (z.lo - zh * z.lo) +
                    (tail - 0.5 * zh2);
  const double estimate = sum.hi + lo;
  const double bound = quick_log_relative_bound * std::fabs(estimate) + quick_log_square_bound * zh2;
  return roundsSurely(sum.hi, lo, bound, result);
}

bool quickPortableExp(double x, double& result) {
  if (!(std::fabs(x) <= quick_exp_limit)) return false;
  const double kd = (x * dd::inv_ln2_64 + round_shift) - round_shift;
  // x - k ln2/64_hi is exact (Sterbenz); the rest of ln2/64 enters in r.lo.
  const DD r = dd::twoSum(x - kd * ln2_64_hi36, -(kd * ln2_64_lo36));
  const double rh = r.hi;
  // e^r - 1 = rh + q, with q = r.lo (1 + rh) + rh^2/2 + ... + rh^7/5040;
  // the rest is below rh^8/40320 <= 2^-75.
  const double q =
      r.lo + rh * r.lo +
      rh * rh *
          (1.0 / 2 + rh * (1.0 / 6 + rh * (1.0 / 24 + rh * (1.0 / 120 + rh * (1.0 / 720 + rh * (1.0 / 5040))))));
  const int k = static_cast<int>(kd);
  const int j = k & 63;
  const DD& t = quickTables().exp[static_cast<std::size_t>(j)];
  // t (1 + rh + q): t.hi + t.hi rh summed exactly, the small rest in double.
  const DD product = dd::twoProd(t.hi, rh);
  const DD sum = dd::fastTwoSum(t.hi, product.hi);
  const double lo = ((sum.lo + product.lo) + (t.lo + t.lo * rh)) + t.hi * q;
  double unscaled;
  if (!roundsSurely(sum.hi, lo, quick_exp_relative_bound * sum.hi, unscaled)) return false;
  // A normal result: scaling by a power of two is exact.
  result = unscaled * dd::powerOfTwo((k - j) / 64);
  return true;
}

namespace {

bool isOddInteger(double y) {
  constexpr double all_even = 0x1p53;  // every double from here on is even
  return std::fabs(y) < all_even && std::floor(y) == y && std::floor(y * 0.5) != y * 0.5;
}

}  // namespace

double portableExp(double x) {
  double result;
  if (quickPortableExp(x, result)) return result;
  return dd::carefulExp(x, 0.0);
}

double portableLog(double x) {
  double result;
  if (quickPortableLog(x, result)) return result;
  if (x != x) return x;
  if (x < 0.0) return not_a_number;
  if (x == 0.0) return -infinity;
  if (x == infinity) return infinity;
  return dd::carefulLog(x).hi;
}

double portablePow(double x, double y) {
  if (y == 0.0 || x == 1.0) return 1.0;
  if (x != x || y != y) return x + y;
  const bool y_infinite = std::fabs(y) == infinity;
  bool negate = false;
  if (std::signbit(x)) {
    if (!y_infinite) {
      // A negative finite base has no real power but an integer one.
      if (x != 0.0 && x != -infinity && std::floor(y) != y) return not_a_number;
      negate = isOddInteger(y);
    }
    x = -x;
  }
  const double sign = negate ? -1.0 : 1.0;
  if (y_infinite) {
    if (x == 1.0) return 1.0;
    return (x > 1.0) == (y > 0.0) ? infinity : 0.0;
  }
  if (x == 0.0) return sign * (y > 0.0 ? 0.0 : infinity);
  if (x == infinity) return sign * (y > 0.0 ? infinity : 0.0);

  const DD log_x = dd::carefulLog(x);
  const double estimate = y * log_x.hi;
  if (estimate > exp_overflow) return sign * infinity;
  if (estimate < exp_underflow) return sign * 0.0;
  DD product = dd::twoProd(y, log_x.hi);
  product.lo += y * log_x.lo;
  product = dd::fastTwoSum(product.hi, product.lo);
  return sign * dd::carefulExp(product.hi, product.lo);
}

}  // namespace library
