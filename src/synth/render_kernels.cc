// The three tables of fast kernels and the choice between them from the CPU.
#include "synth/render_kernels.h"

#include "synth/render_kernel_builds.h"

namespace synth {
namespace {

constexpr RenderKernels baseline_table{
    "baseline",
    VectorMath{baseline_kernels::sin, baseline_kernels::exp, baseline_kernels::log, baseline_kernels::quickSin,
               baseline_kernels::quickExp,
               baseline_kernels::quickPow},
    baseline_kernels::playGroup, baseline_kernels::envelopeAndChorus, baseline_kernels::startNoise};

constexpr RenderKernels avx2_table{
    "avx2",
    VectorMath{avx2_kernels::sin, avx2_kernels::exp, avx2_kernels::log, avx2_kernels::quickSin,
               avx2_kernels::quickExp,
               avx2_kernels::quickPow},
    avx2_kernels::playGroup, avx2_kernels::envelopeAndChorus, avx2_kernels::startNoise};

constexpr RenderKernels avx512_table{
    "avx512",
    VectorMath{avx512_kernels::sin, avx512_kernels::exp, avx512_kernels::log, avx512_kernels::quickSin,
               avx512_kernels::quickExp,
               avx512_kernels::quickPow},
    avx512_kernels::playGroup, avx512_kernels::envelopeAndChorus, avx512_kernels::startNoise};

}  // namespace

const char* cpuLevelName(CpuLevel level) {
  switch (level) {
    case CpuLevel::avx2:
      return "avx2";
    case CpuLevel::avx512:
      return "avx512";
    case CpuLevel::baseline:
      break;
  }
  return "baseline";
}

const RenderKernels& baselineKernels() { return baseline_table; }

// Each CPU is asked once: the answer cannot change while the process runs.
const RenderKernels* avx2Kernels() {
  static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return supported ? &avx2_table : nullptr;
}

const RenderKernels* avx512Kernels() {
  static const bool supported = avx2Kernels() != nullptr && __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                                __builtin_cpu_supports("avx512bw");
  return supported ? &avx512_table : nullptr;
}

const RenderKernels* kernelsFor(CpuLevel level) {
  switch (level) {
    case CpuLevel::avx2:
      return avx2Kernels();
    case CpuLevel::avx512:
      return avx512Kernels();
    case CpuLevel::baseline:
      break;
  }
  return &baseline_table;
}

const RenderKernels& bestKernels() {
  if (const RenderKernels* avx512 = avx512Kernels()) return *avx512;
  if (const RenderKernels* avx2 = avx2Kernels()) return *avx2;
  return baseline_table;
}

}  // namespace synth
