// The two tables of fast kernels and the choice between them from the CPU.
#include "synth/render_kernels.h"

#include "synth/render_kernel_builds.h"

namespace synth {
namespace {

constexpr RenderKernels baseline_table{"baseline", VectorMath{scalarSin, scalarExp, scalarLog},
                                       baseline_kernels::playGroup, baseline_kernels::envelopeAndChorus,
                                       baseline_kernels::startNoise};

#ifndef CANTORIX_BASELINE_KERNELS_ONLY
constexpr RenderKernels avx2_table{"avx2", VectorMath{avx2Sin, avx2Exp, avx2Log}, avx2_kernels::playGroup,
                                   avx2_kernels::envelopeAndChorus, avx2_kernels::startNoise};
#endif

}  // namespace

const RenderKernels& baselineKernels() { return baseline_table; }

const RenderKernels* avx2Kernels() {
#ifdef CANTORIX_BASELINE_KERNELS_ONLY
  // This build has no AVX2 maths set (the AVX2 set calls glibc's vector maths).
  return nullptr;
#else
  // Asked once: the answer cannot change while the process runs.
  static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return supported ? &avx2_table : nullptr;
#endif
}

const RenderKernels& bestKernels() {
  const RenderKernels* avx2 = avx2Kernels();
  return avx2 != nullptr ? *avx2 : baseline_table;
}

}  // namespace synth
