// The three tables of fast kernels and the choice between them from the CPU.
#include "synth/render_kernels.h"

#include "synth/render_kernel_builds.h"

namespace synth {
namespace {

// One table per build, each naming its own build's entry points.
#define CANTORIX_KERNEL_TABLE(table, name, build)                                                       \
  constexpr RenderKernels table{name,                                                                    \
                                VectorMath{build::sin, build::exp, build::log, build::quickSin,          \
                                           build::quickExp, build::quickPow},                            \
                                build::playGroup, build::envelopeAndChorus, build::startNoise};

// Each table's name string is the one cpuLevelName gives for its level.
CANTORIX_KERNEL_TABLE(baseline_table, "baseline", baseline_kernels)
CANTORIX_KERNEL_TABLE(avx2_table, "avx2", avx2_kernels)
CANTORIX_KERNEL_TABLE(avx512_table, "avx512", avx512_kernels)

#undef CANTORIX_KERNEL_TABLE

}  // namespace

// Baseline breaks out to the shared return below, which also answers for any value outside the
// enum.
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
  // Both AVX2 and FMA must be present. The static is initialised once, on the first call, even
  // when threads call at once.
  static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return supported ? &avx2_table : nullptr;
}

const RenderKernels* avx512Kernels() {
  // Requires the AVX2 check to pass first, so an AVX-512 table is never offered where the AVX2 one
  // is not.
  static const bool supported = avx2Kernels() != nullptr && __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                                __builtin_cpu_supports("avx512bw");
  return supported ? &avx512_table : nullptr;
}

// Baseline is never null; only the two newer levels can return nullptr.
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

// Tries the newest level first and falls back one level at a time. The baseline table is always
// there, so a table is always returned.
const RenderKernels& bestKernels() {
  if (const RenderKernels* avx512 = avx512Kernels()) return *avx512;
  if (const RenderKernels* avx2 = avx2Kernels()) return *avx2;
  return baseline_table;
}

}  // namespace synth
