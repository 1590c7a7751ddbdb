// exp and log evaluated in double-double arithmetic, carrying about 75 bits
// through the evaluation: the result rounded to double is the correctly
// rounded value except in extremely rare cases, and then the same on every
// system. This is the careful evaluation the program's exp, log and pow
// (portable_math.h) are defined by; their quick paths give its result or
// hand the argument over to it.
#pragma once

#include "library/double_double.h"

namespace library::dd {

// log(x) for a positive finite x.
DD carefulLog(double x);

// e^(hi + lo), rounded once to double: +infinity above about 709.78, 0
// below about -745.2, NaN for NaN.
double carefulExp(double hi, double lo);

// log(c) for c in [0.7, 1.5), to about 104 bits; slow, for building tables.
DD slowLog(double c);

// 2^(j/64) for j = 0 .. 63, to about 104 bits.
DD expTablePoint(int j);

// ln 2 / 64 as three doubles whose sum is exact to about 160 bits.
constexpr double ln2_64_hi = 0x1.62e42fefa39efp-7;
constexpr double ln2_64_lo = 0x1.abc9e3b39803fp-62;
constexpr double ln2_64_lo2 = 0x1.7b57a079a1934p-117;
constexpr double inv_ln2_64 = 0x1.71547652b82fep+6;  // 64 / ln 2, to reduce exp's argument
constexpr double sqrt_half = 0x1.6a09e667f3bcdp-1;   // log's mantissa lies in [sqrt(1/2), sqrt(2))

}  // namespace library::dd
