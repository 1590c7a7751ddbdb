// exp, log and pow that give the same bits on every system and CPU. The C
// libraries round these functions differently (mingw-w64 and glibc disagree
// on about one value in a thousand, and glibc itself picks variants with
// fused multiply-add by CPU), and the draws and the composition must not
// depend on that: the same echo file makes the same song on Linux and on
// Windows. These are computed in plain IEEE double arithmetic (no fused
// multiply-add, no library maths), carrying about 75 bits through the
// evaluation, so the result is the correctly rounded value except in
// extremely rare cases, and then the same on every system.
#pragma once

namespace library {

// e^x. Overflows to +infinity above about 709.78, gives 0 below about -745.1.
double portableExp(double x);

// The natural logarithm: -infinity at 0, NaN below 0.
double portableLog(double x);

// x^y with the usual special cases of pow (x^0 = 1, 1^y = 1, negative x only
// with an integer y).
double portablePow(double x, double y);

// The quick evaluations portableExp and portableLog try first, alone: true,
// with the result, when it is surely the careful evaluation's; false for
// arguments they do not take (|x| above 700 for exp; for log, anything but
// a positive normal number) and for results too close to the middle
// between two doubles. For the tests and benchmarks.
bool quickPortableExp(double x, double& result);
bool quickPortableLog(double x, double& result);

}  // namespace library
