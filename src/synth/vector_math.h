// Array versions of the fast path's own sin, exp and log (fast_math.h), one
// set per build of the kernels. Every set gives the same bits; they exist so
// that the tests and benchmarks can hold each build's maths on its own.
#pragma once

namespace synth {

struct VectorMath {
  // out[j] = f(in[j]) for j = 0 .. n - 1; `in` and `out` may be the same array.
  using ArrayFunction = void (*)(const double* in, double* out, int n);
  ArrayFunction sin;
  ArrayFunction exp;
  ArrayFunction log;
};

}  // namespace synth
