#include "compose/cycles.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compose/copy_placement.h"
#include "compose/insertion.h"
#include "compose/note_queue.h"
#include "compose/removal.h"
#include "compose/seeding.h"
#include "library/helpers.h"

namespace compose {
namespace {

// The growth cap of cycle i: (i + 1) allowances, kept within an int.
int cycleCap(int i, int per_cycle) {
  const std::int64_t cap = (std::int64_t{i} + 1) * per_cycle;
  return static_cast<int>(std::min<std::int64_t>(cap, INT_MAX));
}

// Copying of passages, `amount` steps of them while the note count is below
// `cap`. A song without a note to copy from ends the cycle's copying; what
// was copied before stays. Any other failure ends the program.
void copyStep(Composer& composer, int amount, int cap) {
  try {
    findNoteCopy(composer, amount, cap);
  } catch (const NoNoteToDraw&) {
    // Nothing to copy from: the cycle goes on.
  }
}

// Removal of the worst-rated notes down to `keep`.
void removeStep(Composer& composer, int keep) {
  removeNotes(composer, keep, composer.values.reversion_tries);
}

}  // namespace

void insertNotes(Composer& composer, int insert_steps, int cap) {
  const SongState& state = composer.state;
  std::vector<InsertionTarget> batch;
  // Every target of a batch leaves the queue, so no batch outgrows it: room
  // for "addition tries" targets could be far more memory than the song has.
  batch.reserve(std::min(static_cast<size_t>(composer.values.addition_tries), state.note_q.size()));
  try {
    for (int step = 0; step < insert_steps; ++step) {
      // Insertion never lowers the count, so once at the cap it stays there.
      if (state.total_note_count >= cap) break;
      batch.clear();
      for (int k = 0; k < composer.values.addition_tries; ++k)
        batch.push_back(q_take(composer.values, composer.state, composer.rng));
      insertNote(composer, batch);
    }
  } catch (const QueueEmpty&) {
    // Nothing left to grow from: this cycle's insertion is over.
  }
}

void doComposeCycles(Composer& composer, library::Log& log, const CycleObserver& after_cycle) {
  const song::SongValues& values = composer.values;
  const SongState& state = composer.state;
  int cycle_counter = values.cycle_counter_increment;  // cycle whose end is logged next
  int last_cycle_notes = 0;
  for (int i = 0; i < values.compose_cycles; ++i) {
    // At the cap a cycle does nothing at all, and every later one likewise.
    if (state.total_note_count >= values.note_cap) continue;
    if (i < values.seed_cycles) seed(composer, values.seeds_per_cycle);
    insertNotes(composer, values.insert_count, cycleCap(i, values.insert_cap_per_cycle));
    copyStep(composer, values.note_copy_amount, cycleCap(i, values.cycle_note_cap));
    if (i > values.seed_cycles) {
      // Take back the share remove_fraction of this cycle's growth.
      const double keep = std::ceil(last_cycle_notes * values.remove_fraction +
                                    (1.0 - values.remove_fraction) * state.total_note_count);
      removeStep(composer, library::ioff(keep));
    }
    last_cycle_notes = state.total_note_count;
    if (i + 1 == cycle_counter) {
      log.line("cycle " + library::sofi(cycle_counter) + " done; " +
               library::sofi(state.total_note_count) + " notes");
      cycle_counter += values.cycle_counter_increment;
    }
    if (after_cycle) after_cycle(i);
  }
}

}  // namespace compose
