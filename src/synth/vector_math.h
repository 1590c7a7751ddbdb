// Array versions of sin, exp and log for the fast render path. Two sets
// exist: glibc's AVX2 vector maths (a few ulp from the scalar functions, about
// ten times faster) and a scalar set built on std::sin, std::exp and std::log
// for CPUs without AVX2. The choice is made once per process from the CPU.
#pragma once

namespace synth {

struct VectorMath {
  // out[j] = f(in[j]) for j = 0 .. n - 1; `in` and `out` may be the same array.
  using ArrayFunction = void (*)(const double* in, double* out, int n);
  ArrayFunction sin;
  ArrayFunction exp;
  ArrayFunction log;
  const char* name;
};

// The scalar set: plain std functions, on every CPU.
const VectorMath& scalarMath();

// The AVX2 set, or nullptr when the CPU lacks AVX2 or FMA.
const VectorMath* avx2Math();

// The fastest set this CPU runs.
const VectorMath& vectorMath();

}  // namespace synth
