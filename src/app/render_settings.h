// How this run renders its notes, read from the environment:
//   CANTORIX_RENDER   "fast" (the default) or "reference"
//   CANTORIX_THREADS  threads that render notes and score the composition's
//                     insertion batches, 1 .. 1024 (default: every core)
//   CANTORIX_CPU      the fast kernels' CPU level: "baseline", "avx2" or
//                     "avx512" (default: the newest this CPU runs); every
//                     level writes the same bytes
#pragma once

#include "output/mix.h"

namespace app {

// Throws InvalidArgument for a value that is none of the above, and for a
// CPU level this CPU cannot run.
output::RenderSettings renderSettingsFromEnvironment();

}  // namespace app
