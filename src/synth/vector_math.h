// Array versions of the fast path's own sin, exp and log and of the quick
// variants the kernels' sample loops use (fast_math.h), one set per build of
// the kernels. Every set gives the same bits; they exist so
// that the tests and benchmarks can hold each build's maths on its own.
#pragma once

namespace synth {

struct VectorMath {
  // out[j] = f(in[j]) for j = 0 .. n - 1; `in` and `out` may be the same array.
  using ArrayFunction = void (*)(const double* in, double* out, int n);
  ArrayFunction sin;
  ArrayFunction exp;
  ArrayFunction log;
  ArrayFunction quick_sin;
  ArrayFunction quick_exp;
  // out[j] = quickPow(in[j], w); `in` and `out` may be the same array.
  using ArrayPower = void (*)(const double* in, double w, double* out, int n);
  ArrayPower quick_pow;
};

}  // namespace synth
