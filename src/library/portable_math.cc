// Double-double evaluation of exp and log: a value is carried as the
// unevaluated sum hi + lo of two doubles (about 106 bits), built from exact
// sums and products (Knuth's two-sum, Dekker's split product). Each function
// reduces its argument with a table (2^(j/64) for exp, log(i/128) for log)
// computed once in full double-double precision, then sums a short series:
// its first terms in double-double, the small tail in double.
#include "library/portable_math.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace library {
namespace {

struct DD {
  double hi = 0.0;
  double lo = 0.0;
};

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// ln 2 / 64 as three doubles whose sum is exact to about 160 bits.
constexpr double ln2_64_hi = 0x1.62e42fefa39efp-7;
constexpr double ln2_64_lo = 0x1.abc9e3b39803fp-62;
constexpr double ln2_64_lo2 = 0x1.7b57a079a1934p-117;
constexpr double inv_ln2_64 = 0x1.71547652b82fep+6;  // 64 / ln 2, to reduce exp's argument
constexpr double sqrt_half = 0x1.6a09e667f3bcdp-1;   // log's mantissa lies in [sqrt(1/2), sqrt(2))
constexpr int exp_table_size = 64;                    // 2^(j/64), j = 0 .. 63
constexpr int log_first_index = 90;                   // floor(128 sqrt(1/2)): the smallest i of i/128
constexpr int log_table_size = 182 - log_first_index;  // i/128 up to floor(128 sqrt(2))
constexpr double log_step = 1.0 / 128;                 // spacing of the log table's points
// exp's argument beyond which the result is infinite, and below which it is 0.
constexpr double exp_overflow = 709.79;
constexpr double exp_underflow = -745.2;

DD twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Exact when |a| >= |b|.
DD fastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a = hi + lo with hi holding the upper 26 bits (Veltkamp's split).
void split(double a, double& hi, double& lo) {
  constexpr double splitter = 134217729.0;  // 2^27 + 1
  const double c = splitter * a;
  hi = c - (c - a);
  lo = a - hi;
}

// The exact product a * b as hi + lo (Dekker); needs |a|, |b| below 2^995.
DD twoProd(double a, double b) {
  const double p = a * b;
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DD add(DD a, DD b) {
  DD s = twoSum(a.hi, b.hi);
  const DD t = twoSum(a.lo, b.lo);
  s.lo += t.hi;
  s = fastTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return fastTwoSum(s.hi, s.lo);
}

DD add(DD a, double b) { return add(a, DD{b, 0.0}); }

DD mul(DD a, DD b) {
  DD p = twoProd(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return fastTwoSum(p.hi, p.lo);
}

DD mul(DD a, double b) {
  DD p = twoProd(a.hi, b);
  p.lo += a.lo * b;
  return fastTwoSum(p.hi, p.lo);
}

DD div(DD a, double b) {
  const double q = a.hi / b;
  const DD p = twoProd(q, b);
  const double rest = ((a.hi - p.hi) - p.lo) + a.lo;
  return fastTwoSum(q, rest / b);
}

DD scale(DD a, double power_of_two) { return {a.hi * power_of_two, a.lo * power_of_two}; }

// 2^n for n in -1022 .. 1023, made from its bits.
double powerOfTwo(int n) { return std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52); }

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

// e^(hi + lo), rounded once to double.
double expOf(double hi, double lo) {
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

// log(x) in double-double for a positive finite x.
DD logOf(double x) {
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

bool isOddInteger(double y) {
  constexpr double all_even = 0x1p53;  // every double from here on is even
  return std::fabs(y) < all_even && std::floor(y) == y && std::floor(y * 0.5) != y * 0.5;
}

}  // namespace

double portableExp(double x) { return expOf(x, 0.0); }

double portableLog(double x) {
  if (x != x) return x;
  if (x < 0.0) return not_a_number;
  if (x == 0.0) return -infinity;
  if (x == infinity) return infinity;
  return logOf(x).hi;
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

  const DD log_x = logOf(x);
  const double estimate = y * log_x.hi;
  if (estimate > exp_overflow) return sign * infinity;
  if (estimate < exp_underflow) return sign * 0.0;
  DD product = twoProd(y, log_x.hi);
  product.lo += y * log_x.lo;
  product = fastTwoSum(product.hi, product.lo);
  return sign * expOf(product.hi, product.lo);
}

}  // namespace library
