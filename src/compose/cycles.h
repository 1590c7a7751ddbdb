// The composition cycles of one song: seeding, insertion, copying, removal.
#pragma once

#include "compose/composer.h"
#include "driver/log.h"

namespace compose {

// Runs `compose_cycles` cycles over the song state, printing progress lines.
void doComposeCycles(Composer& composer, driver::Log& log);

}  // namespace compose
