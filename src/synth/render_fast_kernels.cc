// The fast kernels built for any x86-64 CPU (SSE2), used with the scalar
// maths set.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "library/audio.h"
#include "library/helpers.h"
#include "synth/render_fast_kernels.h"

#define CANTORIX_FAST_KERNELS fast_baseline
#define CANTORIX_KERNEL_ENTRY

#include "synth/render_fast_group.inc"
#include "synth/render_fast_passes.inc"
