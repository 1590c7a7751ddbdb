// The fast render path's own sin, cos, exp and log: range reduction and
// polynomials in plain IEEE double arithmetic, without branches, so that a
// loop calling them vectorises at any width and every lane of every width
// (and every compiler and system) computes the same bits. They must be built
// with -ffp-contract=off (no fused multiply-add) and without -ffast-math (no
// reassociation); CMakeLists.txt does both.
//
// Accuracy against the C library (tests/synth/fast_math_test.cc holds it):
//   fastSin, fastCos  |x| <= 2^27: within 2 ulp of results of magnitude
//                     2^-20 and more, and within 2^-52 absolutely everywhere
//                     (the reduced argument is exact to its own spacing, not
//                     to a tiny result's); beyond 2^27 the error grows like
//                     the spacing of x itself, and past about 2^51 the result
//                     is only kept within +-1; NaN and the infinities give
//                     NaN; -0 gives +0.
//   fastExp           every x: within 2 ulp (the subnormal results below
//                     exp(-708) within one subnormal step); +inf above 709.78,
//                     0 below -745.2; NaN gives NaN.
//   fastLog           every x: within 2 ulp; 0 gives -inf, below 0 NaN,
//                     +inf gives +inf, NaN gives NaN.
// The polynomials are near-minimax fits (Chebyshev) of the remainder after
// the leading Taylor terms, on the reduced range each function uses.
//
// The kernels' sample loops use cheaper variants (quickSin, quickExp,
// quickPow at the end of this file): shorter polynomials and reductions for
// the ranges the kernels give them, within about 1e-12 relative, which
// leaves a rendered note far inside its 1e-6 bound against the reference.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace synth::fast_math {

// 1.5 * 2^52: adding it to a double below 2^51 in magnitude rounds it to the
// nearest integer (ties to even), which then sits in the low bits of the sum.
constexpr double round_magic = 0x1.8p52;
constexpr std::int64_t round_magic_bits = 0x4338000000000000;

[[gnu::always_inline]] inline std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }
[[gnu::always_inline]] inline double fromBits(std::uint64_t b) { return std::bit_cast<double>(b); }

// sin(r) for |r| <= pi/2 (and still to 1e-16 up to 2): r + r z S(z), z = r^2.
[[gnu::always_inline]] inline double sinKernel(double r) {
  const double z = r * r;
  double s = 0x1.8998ba71ac69dp-49;
  s = s * z + -0x1.ae50d9f3d5c32p-41;
  s = s * z + 0x1.61240031d6809p-33;
  s = s * z + -0x1.ae64559e3f5c8p-26;
  s = s * z + 0x1.71de3a5450ca2p-19;
  s = s * z + -0x1.a01a01a018a27p-13;
  s = s * z + 0x1.1111111111107p-7;
  s = s * z + -0x1.5555555555555p-3;
  return r + (r * z) * s;
}

// pi in four pieces: the first three have 26 significant bits, so that their
// products with a whole (or half-whole) number of magnitude below 2^26 are
// exact.
constexpr double pi_1 = 0x1.921fb58000000p+1;
constexpr double pi_2 = -0x1.dde9740000000p-26;
constexpr double pi_3 = 0x1.1a62630000000p-53;
constexpr double pi_4 = 0x1.8a2e03707344ap-80;
constexpr double inv_pi = 0x1.45f306dc9c883p-2;
// The reduced argument never leaves +-pi/2 for a finite x in the accurate
// range; beyond this limit (enormous arguments, whose reduction no longer
// holds) it is taken as 0, so that the result stays within +-1.
constexpr double reduced_limit = 2.0;

// x - n * pi to about 2^-80 relative to pi, for n a whole or half-whole
// number (exact products for |2n| < 2^27).
[[gnu::always_inline]] inline double reduceByPi(double x, double n) {
  double r = x - n * pi_1;
  r = r - n * pi_2;
  r = r - n * pi_3;
  r = r - n * pi_4;
  // A multiplied choice between doubles, which vectorises; NaN stays NaN.
  return r * (std::fabs(r) <= reduced_limit ? 1.0 : 0.0);
}

// sin(x) = (-1)^n sin(x - n pi), n the nearest whole number to x / pi.
[[gnu::always_inline]] inline double fastSin(double x) {
  const double t = x * inv_pi + round_magic;
  const double n = t - round_magic;
  const std::uint64_t sign = bitsOf(t) << 63;  // the parity of n, as a sign bit
  return fromBits(bitsOf(sinKernel(reduceByPi(x, n))) ^ sign);
}

// cos(x) = (-1)^(m + 1) sin(x - (m + 1/2) pi), m the nearest whole number to
// x / pi - 1/2.
[[gnu::always_inline]] inline double fastCos(double x) {
  const double t = (x * inv_pi - 0.5) + round_magic;
  const double m = t - round_magic;
  const std::uint64_t sign = (bitsOf(t) << 63) ^ (std::uint64_t{1} << 63);
  return fromBits(bitsOf(sinKernel(reduceByPi(x, m + 0.5))) ^ sign);
}

constexpr double log2_e = 0x1.71547652b82fep+0;
// ln 2 in two pieces; the first has 32 significant bits, so its product with
// any exponent of a double is exact.
constexpr double ln2_hi = 0x1.62e42ff000000p-1;
constexpr double ln2_lo = -0x1.718432a1b0e26p-35;
constexpr double exp_overflow = 710.0;   // exp above this is +inf
constexpr double exp_underflow = -746.0; // exp below this rounds to 0

// 2^k for a whole number k of magnitude below 1023, from its rounding sum
// t = k + round_magic.
[[gnu::always_inline]] inline double powerOfTwo(double t) {
  const std::uint64_t k = bitsOf(t) - std::uint64_t{round_magic_bits};
  return fromBits((k + 1023) << 52);
}

// exp(x) = 2^k exp(r), r = x - k ln 2 within +-ln(2) / 2;
// exp(r) = 1 + r + r^2 / 2 + r^3 Q(r). 2^k is applied as two halves, so that
// the results below the smallest normal double (k down to -1075) are reached
// without an exponent field out of range.
[[gnu::always_inline]] inline double fastExp(double x) {
  x = x > exp_overflow ? exp_overflow : x;
  x = x < exp_underflow ? exp_underflow : x;
  const double t = x * log2_e + round_magic;
  const double k = t - round_magic;
  const double r = (x - k * ln2_hi) - k * ln2_lo;
  double q = 0x1.1f6840fb76fb1p-29;
  q = q * r + 0x1.af3b146e5dd04p-26;
  q = q * r + 0x1.27e4e15f0b8c9p-22;
  q = q * r + 0x1.71de0ca8bf59cp-19;
  q = q * r + 0x1.a01a01a4a1b82p-16;
  q = q * r + 0x1.a01a01a807da5p-13;
  q = q * r + 0x1.6c16c16c167afp-10;
  q = q * r + 0x1.111111111095cp-7;
  q = q * r + 0x1.5555555555555p-5;
  q = q * r + 0x1.5555555555556p-3;
  const double p = 1.0 + (r + (r * r) * (0.5 + r * q));
  const double half_t = k * 0.5 + round_magic;  // k1, the nearest whole number to k / 2
  const double rest_t = (k - (half_t - round_magic)) + round_magic;  // k - k1
  return (p * powerOfTwo(half_t)) * powerOfTwo(rest_t);
}

constexpr double sqrt_2 = 0x1.6a09e667f3bcdp+0;
constexpr double smallest_normal = 0x1p-1022;
constexpr double subnormal_scale = 0x1p54;
constexpr std::uint64_t mantissa_bits = 0x000fffffffffffff;
constexpr std::uint64_t exponent_one = 0x3ff0000000000000;  // the exponent field of 1.0
constexpr std::uint64_t two_52_bits = 0x4330000000000000;   // 2^52
constexpr double infinity = std::numeric_limits<double>::infinity();

// log(x) = k ln 2 + log(m), x = 2^k m with m within [sqrt(2)/2, sqrt(2));
// log(m) = 2 atanh(s) = 2s + s R(s^2) with s = f / (2 + f), f = m - 1, in
// the form that keeps f's exact bits in the last addition.
[[gnu::always_inline]] inline double fastLog(double x) {
  // Selections between doubles only, multiplied in, so that the compiler
  // keeps every lane's choice in the vector registers.
  const bool subnormal = x < smallest_normal;
  const double scaled = x * (subnormal ? subnormal_scale : 1.0);
  const std::uint64_t b = bitsOf(scaled);
  // The biased exponent as a double, through 2^52 + e - (2^52 + 1023).
  double k = fromBits(((b >> 52) & 0x7ff) | two_52_bits) - (0x1p52 + 1023.0);
  k = k - (subnormal ? 54.0 : 0.0);
  double m = fromBits((b & mantissa_bits) | exponent_one);  // within [1, 2)
  const bool high = m > sqrt_2;
  m = m * (high ? 0.5 : 1.0);
  k = k + (high ? 1.0 : 0.0);
  const double f = m - 1.0;
  const double s = f / (2.0 + f);
  const double z = s * s;
  double p = 0x1.0c0c38f2f2a92p-3;
  p = p * z + 0x1.0fbdc2e79735bp-3;
  p = p * z + 0x1.3b1c3d3c13ef1p-3;
  p = p * z + 0x1.745cf8df70b05p-3;
  p = p * z + 0x1.c71c7201b20f1p-3;
  p = p * z + 0x1.24924924769a7p-2;
  p = p * z + 0x1.9999999999a39p-2;
  p = p * z + 0x1.5555555555555p-1;
  const double big_r = z * p;
  const double hfsq = 0.5 * f * f;
  double result = k * ln2_hi - ((hfsq - (s * (hfsq + big_r) + k * ln2_lo)) - f);
  result = x == 0.0 ? -infinity : result;
  result = x < 0.0 ? std::numeric_limits<double>::quiet_NaN() : result;
  result = x == infinity ? infinity : result;
  result = x != x ? x : result;
  return result;
}

// The sample loops' variants. Their error is about 1e-12 relative (the
// tests hold them to their bounds), against the 1e-16 of the functions above:
// a rendered sample needs far less, and the shorter polynomials save about a
// third of a partial group's arithmetic. Same rules: plain double
// arithmetic, no branch, the same bits in every lane of every width.

// pi - pi_1 as one double: its product with n is rounded, by at most
// 2^-53 for |n| < 2^26.
constexpr double pi_2_3 = pi_2 + pi_3;

// sin(x) for |x| <= 2^27 within 4e-13 absolutely: x - n pi with pi in two
// pieces (the first's product with n is exact, the second's rounded by at
// most 2^-53), and an odd polynomial of degree 13 on [-pi/2, pi/2]. Beyond
// 2^27 the result keeps within about +-1 like fastSin's; NaN and the
// infinities give NaN.
template <bool Guarded>
[[gnu::always_inline]] inline double quickSinWith(double x) {
  const double t = x * inv_pi + round_magic;
  const double n = t - round_magic;
  const std::uint64_t sign = bitsOf(t) << 63;  // the parity of n, as a sign bit
  double r = x - n * pi_1;
  r = r - n * pi_2_3;
  if constexpr (Guarded) r = r * (std::fabs(r) <= reduced_limit ? 1.0 : 0.0);
  const double z = r * r;
  double s = 0x1.54e75e0ac660ep-33;
  s = s * z + -0x1.ae20c4df64cebp-26;
  s = s * z + 0x1.71dd8de2f9bb7p-19;
  s = s * z + -0x1.a01a0011bd436p-13;
  s = s * z + 0x1.1111110fc0495p-7;
  s = s * z + -0x1.55555555549cbp-3;
  return fromBits(bitsOf(r + (r * z) * s) ^ sign);
}

[[gnu::always_inline]] inline double quickSin(double x) { return quickSinWith<true>(x); }

// quickSin for |x| <= 2^27 (or NaN), where |r| stays below pi/2 plus a few
// units in the last place and the guard never acts: the same bits, without
// the guard's compare and select.
[[gnu::always_inline]] inline double quickSinInRange(double x) { return quickSinWith<false>(x); }

// The exponents quickExp and quickPow keep to: 2^t stays a normal double.
constexpr double quick_exponent_limit = 1022.0;

// 2^t for |t| <= 1022, within 4e-14 relative: n the nearest whole number to
// t, 2^(t - n) = 1 + r Q(r) with Q of degree 8 on [-1/2, 1/2], times 2^n.
[[gnu::always_inline]] inline double quickExp2(double t) {
  const double u = t + round_magic;
  const double n = u - round_magic;
  const double r = t - n;  // exact
  double q = 0x1.b63880a30e9ffp-24;
  q = q * r + 0x1.63d136366db24p-20;
  q = q * r + 0x1.ffcb9515a8016p-17;
  q = q * r + 0x1.4308ac85aa947p-13;
  q = q * r + 0x1.5d87fe86fe88ep-10;
  q = q * r + 0x1.3b2ab7181b755p-7;
  q = q * r + 0x1.c6b08d7047e52p-5;
  q = q * r + 0x1.ebfbdff823cedp-3;
  q = q * r + 0x1.62e42fefa39efp-1;
  return (1.0 + r * q) * powerOfTwo(u);
}

// Keeps an exponent of two within +-quick_exponent_limit; NaN stays NaN.
[[gnu::always_inline]] inline double clampExponent(double t) {
  t = t > quick_exponent_limit ? quick_exponent_limit : t;
  return t < -quick_exponent_limit ? -quick_exponent_limit : t;
}

// exp(x) as 2^(x log2 e), within 1e-13 relative for |x| <= 60 (the rounding
// of x log2 e adds about |x| 1e-16); the result is kept between 2^-1022 and
// 2^1022.
[[gnu::always_inline]] inline double quickExp(double x) { return quickExp2(clampExponent(x * log2_e)); }

// quickExp for |x| <= 700 (or NaN), where the clamp never acts: the same bits.
[[gnu::always_inline]] inline double quickExpInRange(double x) { return quickExp2(x * log2_e); }

constexpr std::uint64_t sqrt_half_bits = 0x3fe6a09e667f3bcd;  // sqrt(2) / 2, rounded down

// a^w for a finite a >= 0, as 2^(w log2 a), within about 1e-13 (|w| + 1)
// relative where the result is a normal double. a is taken as at least
// 2^-1022 (so 0 gives 2^(-1022 w), which a zero sample multiplies back to
// zero), and w log2 a is kept within +-1022. log2 a = k + log2 m with
// m = a / 2^k within [sqrt(2)/2, sqrt(2)), found by shifting a's bits so that
// the exponent field carries over at sqrt(2)/2; log2 m = s L(s^2) with
// s = (m - 1) / (m + 1), L of degree 5 (within 2e-14 absolutely).
template <bool Clamped>
[[gnu::always_inline]] inline double quickPowWith(double a, double w) {
  const double x = a > smallest_normal ? a : smallest_normal;
  const std::uint64_t b = bitsOf(x) + (exponent_one - sqrt_half_bits);
  const double k = fromBits((b >> 52) | two_52_bits) - (0x1p52 + 1023.0);
  const double m = fromBits((b & mantissa_bits) + sqrt_half_bits);
  const double f = m - 1.0;
  const double s = f / (m + 1.0);
  const double z = s * s;
  double l = 0x1.21ad2d776d25ap-2;
  l = l * z + 0x1.47959c992a71fp-2;
  l = l * z + 0x1.a61a2cf9f9e38p-2;
  l = l * z + 0x1.2776c295ae0c7p-1;
  l = l * z + 0x1.ec709dc53a1cap-1;
  l = l * z + 0x1.71547652b8252p+1;
  const double t = w * (k + s * l);
  if constexpr (Clamped) return quickExp2(clampExponent(t));
  return quickExp2(t);
}

[[gnu::always_inline]] inline double quickPow(double a, double w) { return quickPowWith<true>(a, w); }

// quickPow for a <= 2 and |w| <= max_in_range_power, where |w log2 a| stays
// below 1022 and the clamp never acts: the same bits.
constexpr double max_in_range_power = 0.999;
[[gnu::always_inline]] inline double quickPowInRange(double a, double w) { return quickPowWith<false>(a, w); }

}  // namespace synth::fast_math
