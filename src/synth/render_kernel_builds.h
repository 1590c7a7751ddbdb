// The entry points each build of the fast kernels defines, for the tables in
// render_kernels.cc and for the kernel sources (render_kernel_group.cc,
// render_kernel_passes.cc), which CMake compiles once for any x86-64 CPU and
// once for AVX2 with FMA.
#pragma once

#include <span>

#include "synth/render_kernels.h"

namespace synth {

namespace baseline_kernels {
PlayGroupKernel playGroup;
EnvelopeAndChorusKernel envelopeAndChorus;
StartNoiseKernel startNoise;
}  // namespace baseline_kernels

namespace avx2_kernels {
PlayGroupKernel playGroup;
EnvelopeAndChorusKernel envelopeAndChorus;
StartNoiseKernel startNoise;
}  // namespace avx2_kernels

// The build whose entry points the kernel source being compiled defines: the
// AVX2 compilation has CANTORIX_AVX2_KERNELS defined.
#ifdef CANTORIX_AVX2_KERNELS
#if !defined(__AVX2__) || !defined(__FMA__)
#error "the AVX2 kernels must be compiled with -mavx2 -mfma"
#endif
namespace compiled_kernels = avx2_kernels;
#else
namespace compiled_kernels = baseline_kernels;
#endif

// strength[j] = mod_log_ratio * the modulation envelope at 1 + time_frac[j],
// for blocks past the envelope's first segment (the rare last samples of a
// note). Built for any CPU: it may throw, and the AVX2 kernels must not hold
// the library code that builds the exception.
void generalStrength(std::span<const double> mod_ar, const double* time_frac, int n, double mod_log_ratio,
                     double* strength);

}  // namespace synth
