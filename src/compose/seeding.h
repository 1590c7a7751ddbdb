// Seeding: the first notes of a song, on silent measure boundaries, whose
// frequencies are whole multiples of one base frequency.
#pragma once

#include "compose/composer.h"

namespace compose {

// Adds at most `seeds` seed notes in at most 3 * seeds attempts: a silent
// measure boundary costs 3 of the budget, a sounding one 1. Throws
// ConfigError when the song holds fewer than two whole measures.
void seed(Composer& composer, int seeds);

}  // namespace compose
