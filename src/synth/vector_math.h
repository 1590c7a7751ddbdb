// Array versions of sin, exp and log for the fast render path. Two sets
// exist: glibc's AVX2 vector maths (a few ulp from the scalar functions, about
// ten times faster) and a scalar set built on std::sin, std::exp and std::log
// for CPUs without AVX2. Each build of the fast kernels runs with one of them
// (render_kernels.h).
#pragma once

namespace synth {

struct VectorMath {
  // out[j] = f(in[j]) for j = 0 .. n - 1; `in` and `out` may be the same array.
  using ArrayFunction = void (*)(const double* in, double* out, int n);
  ArrayFunction sin;
  ArrayFunction exp;
  ArrayFunction log;
};

// The scalar set: plain std functions, on every CPU.
void scalarSin(const double* in, double* out, int n);
void scalarExp(const double* in, double* out, int n);
void scalarLog(const double* in, double* out, int n);

// The AVX2 set (vector_math_avx2.cc, built for AVX2 and FMA): only for a CPU
// that has both.
void avx2Sin(const double* in, double* out, int n);
void avx2Exp(const double* in, double* out, int n);
void avx2Log(const double* in, double* out, int n);

}  // namespace synth
