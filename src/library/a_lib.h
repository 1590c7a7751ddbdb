// Interpolation over a float array.
#pragma once

#include <cmath>
#include <span>
#include <string>

#include "library/errors.h"
#include "library/helpers.h"

namespace library::A_lib {

// ar[x] at whole x; otherwise the four-point cubic through ar[i - 1] ..
// ar[i + 2] at the fraction of x past i = floor(x). Throws InvalidArgument
// when a needed element lies outside the array.
inline double cubicInterp(std::span<const double> ar, double x) {
  const double fl = std::floor(x);
  const double n = static_cast<double>(ar.size());
  if (x == fl) {
    if (!(x >= 0.0 && x < n)) throw InvalidArgument("index out of bounds");
    return ar[static_cast<size_t>(x)];
  }
  if (!(fl >= 1.0 && fl + 2.0 <= n - 1.0)) throw InvalidArgument("index out of bounds");
  const size_t i = static_cast<size_t>(fl);
  return library::cubicInterp(ar[i - 1], ar[i], ar[i + 1], ar[i + 2], x - fl);
}

}  // namespace library::A_lib
