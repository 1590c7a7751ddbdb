// The choice of kernel table from the CPU.
#include "synth/render_kernels.h"

#include <gtest/gtest.h>

namespace synth {
namespace {

TEST(RenderKernels, OfferTheAvx2BuildExactlyWhenTheCpuRunsItAndPreferIt) {
#ifdef CANTORIX_BASELINE_KERNELS_ONLY
  const bool cpu_runs_avx2 = false;  // this build holds the baseline kernels only
#else
  const bool cpu_runs_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
  EXPECT_EQ(avx2Kernels() != nullptr, cpu_runs_avx2);
  EXPECT_EQ(&bestKernels(), cpu_runs_avx2 ? avx2Kernels() : &baselineKernels());
  if (cpu_runs_avx2) {
    EXPECT_NE(avx2Kernels(), &baselineKernels());
  }
}

}  // namespace
}  // namespace synth
