#include "compose/cycles.h"

namespace compose {

// Interim: composition adds no note until seeding and insertion are wired in.
void doComposeCycles(Composer& /*composer*/, driver::Log& /*log*/) {}

}  // namespace compose
