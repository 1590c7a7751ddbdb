// The careful double-double evaluation of exp and log. Each function
// reduces its argument with a table (2^(j/64) for exp, log(i/128) for log)
// computed once in full double-double precision, then sums a short series:
// its first terms in double-double, the small tail in double.
#include "library/double_double_math.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace library::dd {

// log(c) for c in [0.7, 1.5): 2 atanh(s) with s = (c - 1) / (c + 1), the
// series s + s^3/3 + s^5/5 + ... in full double-double precision.
DD slowLog(double c) {
  constexpr int terms = 40;
  const DD num = twoSum(c, -1.0);
  const DD den = twoSum(c, 1.0);
  // s = num / den, by one correction of the quotient.
  const double q = num.hi / den.hi;
  const DD rest = add(num, mul(den, -q));
  const DD s = add(DD{q, 0.0}, rest.hi / den.hi);
  const DD s2 = mul(s, s);
  DD sum{1.0 / (2 * terms + 1), 0.0};
  for (int k = terms - 1; k >= 0; --k) sum = add(mul(sum, s2), div(DD{1.0, 0.0}, 2 * k + 1));
  return scale(mul(sum, s), 2.0);
}

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr int exp_table_size = 64;                    // 2^(j/64), j = 0 .. 63
constexpr int log_first_index = 90;                   // floor(128 sqrt(1/2)): the smallest i of i/128
constexpr int log_table_size = 182 - log_first_index;  // i/128 up to floor(128 sqrt(2))
constexpr double log_step = 1.0 / 128;                 // spacing of the log table's points
// exp's argument beyond which the result is infinite, and below which it is 0.
constexpr double exp_overflow = 709.79;
constexpr double exp_underflow = -745.2;

// e^a for |a| below 1, in full double-double precision: the series of
// e^s - 1 for s = a / 1024, then ten squarings of 1 + u, each as
// u := 2u + u^2 so that no bits are lost next to the 1. Slow, used only to
// build the table.
DD slowExp(DD a) {
  constexpr int squarings = 10;
  constexpr int terms = 12;
  const DD s = scale(a, 1.0 / 1024);
  DD u{1.0, 0.0};
  for (int n = terms; n >= 2; --n) u = add(div(mul(s, u), n), 1.0);
  u = mul(s, u);
  for (int i = 0; i < squarings; ++i) u = add(scale(u, 2.0), mul(u, u));
  return add(u, 1.0);
}

const std::array<DD, exp_table_size>& expTable() {
  static const std::array<DD, exp_table_size> table = [] {
    std::array<DD, exp_table_size> t;
    for (int j = 0; j < exp_table_size; ++j) {
      const DD arg = add(add(twoProd(j, ln2_64_hi), twoProd(j, ln2_64_lo)), j * ln2_64_lo2);
      t[static_cast<std::size_t>(j)] = slowExp(arg);
    }
    return t;
  }();
  return table;
}

const std::array<DD, log_table_size>& logTable() {
  static const std::array<DD, log_table_size> table = [] {
    std::array<DD, log_table_size> t;
    for (int i = 0; i < log_table_size; ++i)
      t[static_cast<std::size_t>(i)] = slowLog((log_first_index + i) * log_step);
    return t;
  }();
  return table;
}

}  // namespace

double carefulExp(double hi, double lo) {
  if (hi != hi) return hi;
  if (hi > exp_overflow) return infinity;
  if (hi < exp_underflow) return 0.0;
  // x = k ln2/64 + r with |r| <= ln2/128; k = 64 m + j.
  const double kd = std::floor(hi * inv_ln2_64 + 0.5);
  const DD p = twoProd(kd, ln2_64_hi);
  DD r = twoSum(hi, -p.hi);
  r.lo += ((lo - p.lo) - kd * ln2_64_lo) - kd * ln2_64_lo2;
  r = fastTwoSum(r.hi, r.lo);

  // e^r - 1 = r + r^2/2 + r^3/6 + ..., the tail from r^3 in double.
  const double rh = r.hi;
  DD r2 = twoProd(rh, rh);
  r2.lo += 2.0 * rh * r.lo;
  const double tail =
      rh * rh * rh *
      (1.0 / 6 + rh * (1.0 / 24 + rh * (1.0 / 120 + rh * (1.0 / 720 + rh * (1.0 / 5040 + rh * (1.0 / 40320))))));
  const DD em1 = add(add(r, scale(r2, 0.5)), tail);

  const int k = static_cast<int>(kd);
  const DD& t = expTable()[static_cast<std::size_t>(k & (exp_table_size - 1))];
  const double y = add(t, mul(t, em1)).hi;
  const int m = (k - (k & (exp_table_size - 1))) / exp_table_size;
  if (m >= -1022 && m <= 1023) return y * powerOfTwo(m);
  // Results near the ends of the range: scaled in two steps.
  const int m1 = m / 2;
  return y * powerOfTwo(m1) * powerOfTwo(m - m1);
}

DD carefulLog(double x) {
  int e = 0;
  if (x < 0x1p-1022) {  // subnormal: made normal first
    x *= 0x1p54;
    e = -54;
  }
  const auto bits = std::bit_cast<std::uint64_t>(x);
  constexpr std::uint64_t mantissa_bits = (std::uint64_t{1} << 52) - 1;
  e += static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  double m = std::bit_cast<double>((bits & mantissa_bits) | (std::uint64_t{1023} << 52));  // [1, 2)
  if (m * sqrt_half >= 1.0) {
    m *= 0.5;
    ++e;
  }
  // m = c (1 + t): c = 1 next to 1 (no cancellation against log c), else
  // the table point i/128 just below m. m - c is exact.
  DD log_c;
  DD t;
  if (std::fabs(m - 1.0) < log_step) {
    t = {m - 1.0, 0.0};
  } else {
    const int i = static_cast<int>(m * 128);
    const double c = i * log_step;
    log_c = logTable()[static_cast<std::size_t>(i - log_first_index)];
    t = div(DD{m - c, 0.0}, c);
  }
  // log(1 + t) = t - t^2/2 + t^3/3 - ..., the tail from t^4 in double.
  const double th = t.hi;
  DD t2 = twoProd(th, th);
  t2.lo += 2.0 * th * t.lo;
  const DD t3 = div(mul(t2, th), 3.0);
  const double tail =
      -th * th * th * th *
      (1.0 / 4 -
       th * (1.0 / 5 -
             th * (1.0 / 6 - th * (1.0 / 7 - th * (1.0 / 8 - th * (1.0 / 9 - th * (1.0 / 10 - th * (1.0 / 11))))))));
  const DD log1p = add(add(add(t, scale(t2, -0.5)), t3), tail);

  DD e_ln2 = twoProd(e, 64 * ln2_64_hi);
  e_ln2.lo += e * (64 * ln2_64_lo);
  return add(add(e_ln2, log_c), log1p);
}

DD expTablePoint(int j) { return expTable()[static_cast<std::size_t>(j)]; }

}  // namespace library::dd
