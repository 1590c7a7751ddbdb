// Double-double arithmetic: a value carried as the unevaluated sum hi + lo of
// two doubles (about 106 bits), built from exact sums and products (Knuth's
// two-sum, Dekker's split product) in plain IEEE double arithmetic, so that
// it gives the same bits on every system.
#pragma once

#include <bit>
#include <cstdint>

namespace library::dd {

struct DD {
  double hi = 0.0;
  double lo = 0.0;
};

inline DD twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Exact when |a| >= |b|.
inline DD fastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a = hi + lo with hi holding the upper 26 bits (Veltkamp's split).
inline void split(double a, double& hi, double& lo) {
  constexpr double splitter = 134217729.0;  // 2^27 + 1
  const double c = splitter * a;
  hi = c - (c - a);
  lo = a - hi;
}

// The exact product a * b as hi + lo (Dekker); needs |a|, |b| below 2^995.
inline DD twoProd(double a, double b) {
  const double p = a * b;
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline DD add(DD a, DD b) {
  DD s = twoSum(a.hi, b.hi);
  const DD t = twoSum(a.lo, b.lo);
  s.lo += t.hi;
  s = fastTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return fastTwoSum(s.hi, s.lo);
}

inline DD add(DD a, double b) { return add(a, DD{b, 0.0}); }

inline DD mul(DD a, DD b) {
  DD p = twoProd(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return fastTwoSum(p.hi, p.lo);
}

inline DD mul(DD a, double b) {
  DD p = twoProd(a.hi, b);
  p.lo += a.lo * b;
  return fastTwoSum(p.hi, p.lo);
}

inline DD div(DD a, double b) {
  const double q = a.hi / b;
  const DD p = twoProd(q, b);
  const double rest = ((a.hi - p.hi) - p.lo) + a.lo;
  return fastTwoSum(q, rest / b);
}

inline DD scale(DD a, double power_of_two) { return {a.hi * power_of_two, a.lo * power_of_two}; }

// 2^n for n in -1022 .. 1023, made from its bits.
inline double powerOfTwo(int n) { return std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52); }

// `a` with the lowest `bits` bits of its significand cleared: the upper
// 53 - bits bits of a normal double.
inline double keepUpperBits(double a, int bits) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) & ~((std::uint64_t{1} << bits) - 1));
}

}  // namespace library::dd
