// The choice of kernel table from the CPU.
#include "synth/render_kernels.h"

#include <gtest/gtest.h>

#include <string>

namespace synth {
namespace {

TEST(RenderKernels, OfferEachBuildExactlyWhenTheCpuRunsItAndPreferTheNewest) {
  const bool cpu_runs_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  const bool cpu_runs_avx512 = cpu_runs_avx2 && __builtin_cpu_supports("avx512f") &&
                               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                               __builtin_cpu_supports("avx512bw");
  EXPECT_EQ(avx2Kernels() != nullptr, cpu_runs_avx2);
  EXPECT_EQ(avx512Kernels() != nullptr, cpu_runs_avx512);
  const RenderKernels* newest = cpu_runs_avx512 ? avx512Kernels() : cpu_runs_avx2 ? avx2Kernels() : &baselineKernels();
  EXPECT_EQ(&bestKernels(), newest);
}

TEST(RenderKernels, AreFoundByTheirLevelUnderTheLevelsName) {
  EXPECT_EQ(kernelsFor(CpuLevel::baseline), &baselineKernels());
  EXPECT_EQ(kernelsFor(CpuLevel::avx2), avx2Kernels());
  EXPECT_EQ(kernelsFor(CpuLevel::avx512), avx512Kernels());
  for (const CpuLevel level : {CpuLevel::baseline, CpuLevel::avx2, CpuLevel::avx512}) {
    if (const RenderKernels* kernels = kernelsFor(level)) {
      EXPECT_EQ(std::string(kernels->name), cpuLevelName(level));
    }
  }
  EXPECT_STRNE(cpuLevelName(CpuLevel::avx2), cpuLevelName(CpuLevel::avx512));
}

}  // namespace
}  // namespace synth
