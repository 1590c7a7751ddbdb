// How this run renders its notes, read from the environment:
//   CANTORIX_RENDER   "fast" (the default) or "reference"
//   CANTORIX_THREADS  threads that render notes, 1 .. 1024 (default: every core)
#pragma once

#include "output/mix.h"

namespace app {

// Throws InvalidArgument for a value that is none of the above.
output::RenderSettings renderSettingsFromEnvironment();

}  // namespace app
