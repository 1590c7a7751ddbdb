// The fast kernels built for AVX2 and FMA, used with the AVX2 maths set and
// only entered after the CPU has been checked. Each entry point has every
// call it makes inlined into it (flatten), so that no inline function of a
// shared header is emitted from this file in AVX2 code, where the linker
// could pick it for callers built for any CPU.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "library/audio.h"
#include "library/helpers.h"
#include "synth/render_fast_kernels.h"

#define CANTORIX_FAST_KERNELS fast_avx2
#define CANTORIX_KERNEL_ENTRY __attribute__((flatten))

#include "synth/render_fast_group.inc"
#include "synth/render_fast_passes.inc"
