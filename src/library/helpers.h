// Numeric and text helpers shared by every part of the program.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace library {

// The circle constant as the program has always written it (12 decimals,
// about 2.1e-13 off pi) and 2*pi to full precision. The synthesis constants
// derive from pi2, never from 2 * pi.
constexpr double pi = 3.14159265359;
constexpr double pi2 = 6.283185307179586;

constexpr double fofi(int x) { return static_cast<double>(x); }
// Truncates toward zero; the caller makes sure x fits an int.
constexpr int ioff(double x) { return static_cast<int>(x); }

// Halves round up: round(2.5) = 3, round(-2.5) = -2. The caller makes sure
// the result fits an int.
inline int round(double x) { return static_cast<int>(std::floor(x + 0.5)); }

// True when x, truncated toward zero, fits an int.
inline bool fitsInt(double x) { return x > -2147483649.0 && x < 2147483648.0; }

// Position just after the first occurrence of `pattern` at or after `start`,
// or -1 when there is none. An empty pattern is found at `start`.
int find_from(int start, std::string_view text, std::string_view pattern);

// The pieces of `text` between occurrences of `separator`, empty pieces
// dropped. The separator must not be empty.
std::vector<std::string> split(std::string_view separator, std::string_view text);

// b * x + (1 - x) * a: a at x = 0, b at x = 1, linear beyond.
constexpr double linterp(double a, double b, double x) { return b * x + (1 - x) * a; }

// x to the power n >= 0 by repeated squaring.
template <class T, class Mul>
T power(T one, Mul mul, T x, int n) {
  if (n == 0) return one;
  if (n == 1) return x;
  if (n % 2 != 0) return mul(x, power(one, mul, x, n - 1));
  T r = power(one, mul, x, n / 2);
  return mul(r, r);
}

// Integer x to the power n >= 0; overflow is the caller's concern.
inline int intPower(int x, int n) {
  return power(1, [](int a, int b) { return a * b; }, x, n);
}

// Four-point cubic through the middle pair: p1 at x = 0, p2 at x = 1.
constexpr double cubicInterp(double p0, double p1, double p2, double p3, double x) {
  const double a0 = p3 - p2 - p0 + p1;
  const double a1 = p0 - p1 - a0;
  const double a2 = p2 - p0;
  const double x2 = x * x;
  return ((a0 * x * x2) + a1 * x2) + a2 * x + p1;
}

std::string sofi(long long x);
// The float text of the log: "%.12g", with "." appended when the text holds
// only digits and an optional minus sign (2.0 prints as "2.").
std::string soff(double x);

// A float that is a finite number alone, nothing before or after it.
std::optional<double> parseFloat(std::string_view text);
// An optionally signed decimal integer that fits 64 bits.
std::optional<std::int64_t> parseInt(std::string_view text);

}  // namespace library
