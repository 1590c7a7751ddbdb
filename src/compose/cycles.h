// The composition cycles of one song: seeding, insertion, copying, removal.
#pragma once

#include <functional>

#include "compose/composer.h"
#include "library/log.h"

namespace compose {

// Runs `insert_steps` insertion steps while the note count is below `cap`,
// each on a batch of "addition tries" targets taken from the queue. Ends
// early when the queue runs empty; the targets of an unfinished batch are
// dropped.
void insertNotes(Composer& composer, int insert_steps, int cap);

// Called with the cycle index at the end of every cycle that ran (tests
// check the song state there).
using CycleObserver = std::function<void(int cycle)>;

// Runs `compose_cycles` cycles over the song state, printing progress lines.
void doComposeCycles(Composer& composer, library::Log& log, const CycleObserver& after_cycle = {});

}  // namespace compose
