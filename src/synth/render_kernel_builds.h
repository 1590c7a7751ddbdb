// The entry points each build of the fast kernels defines, for the tables in
// render_kernels.cc and for the kernel sources (render_kernel_group.cc,
// render_kernel_passes.cc, vector_math.cc), which CMake compiles once for any
// x86-64 CPU, once for AVX2 and once for AVX-512.
#pragma once

#include <span>

#include "synth/render_kernels.h"

namespace synth {

// Every build defines the same entry points in a namespace of its own.
#define CANTORIX_KERNEL_BUILD_ENTRY_POINTS(build)                                         \
  namespace build {                                                                       \
  PlayGroupKernel playGroup;                                                              \
  EnvelopeAndChorusKernel envelopeAndChorus;                                              \
  StartNoiseKernel startNoise;                                                            \
  void sin(const double* in, double* out, int n); /* the array maths of vector_math.h */ \
  void exp(const double* in, double* out, int n);                                         \
  void log(const double* in, double* out, int n);                                         \
  void quickSin(const double* in, double* out, int n);                                    \
  void quickExp(const double* in, double* out, int n);                                    \
  void quickPow(const double* in, double w, double* out, int n);                          \
  }

CANTORIX_KERNEL_BUILD_ENTRY_POINTS(baseline_kernels)
CANTORIX_KERNEL_BUILD_ENTRY_POINTS(avx2_kernels)
CANTORIX_KERNEL_BUILD_ENTRY_POINTS(avx512_kernels)

#undef CANTORIX_KERNEL_BUILD_ENTRY_POINTS

// The build whose entry points the kernel source being compiled defines:
// CMake defines CANTORIX_AVX2_KERNELS or CANTORIX_AVX512_KERNELS for the
// builds for newer CPUs.
#if defined(CANTORIX_AVX512_KERNELS)
#if !defined(__AVX512F__) || !defined(__AVX512DQ__) || !defined(__AVX512VL__) || !defined(__AVX512BW__)
#error "the AVX-512 kernels must be compiled with -mavx512f -mavx512dq -mavx512vl -mavx512bw"
#endif
namespace compiled_kernels = avx512_kernels;
#elif defined(CANTORIX_AVX2_KERNELS)
#if !defined(__AVX2__) || !defined(__FMA__)
#error "the AVX2 kernels must be compiled with -mavx2 -mfma"
#endif
namespace compiled_kernels = avx2_kernels;
#else
namespace compiled_kernels = baseline_kernels;
#endif

// strength[j] = mod_log_ratio * the modulation envelope at 1 + time_frac[j],
// for blocks past the envelope's first segment (the rare last samples of a
// note). Built for any CPU: it may throw, and the kernels for newer CPUs must
// not hold the library code that builds the exception.
void generalStrength(std::span<const double> mod_ar, const double* time_frac, int n, double mod_log_ratio,
                     double* strength);

}  // namespace synth
