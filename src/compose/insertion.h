// Note insertion: a batch of queued targets is evaluated, the best-fitting
// one grows into a new note and the middle-ranked ones go back to the queue.
#pragma once

#include <span>

#include "compose/composer.h"
#include "compose/frequency_choice.h"
#include "song/envelope.h"

namespace compose {

// What addNote needs for a target besides the chosen frequency and duration.
struct OutParams {
  int track = 0;     // the parent's track: the new note goes there or above
  int position = 0;  // start step
  song::AsdrParams asdr_params;
  double new_volume = 0.0;
};

// A target worked out: the frequency search's result and how to add it.
struct TargetResult {
  HarmonyResult harmony;
  OutParams out;
};

// A target with what it would become.
struct InsertCandidate {
  InsertionTarget target;
  TargetResult result;
};

// Total order on ratio scores, ascending: NaN equals NaN and lies below
// every number.
bool compareScores(const InsertCandidate& a, const InsertCandidate& b);

// A target's note before its frequency search: what to search and how to
// add the result.
struct PreparedTarget {
  SearchNote note;
  OutParams out;
};

// Works out the duration, volume and sounding length of the note a target
// would start. Draws the division test (only when the parent is too short
// to divide for sure), then the volume factor.
PreparedTarget prepareTarget(Composer& composer, const InsertionTarget& target);

// Works out the duration, volume and frequency of the note a target would
// start. Adds nothing to the song; draws the division test (only when the
// parent is too short to divide for sure), the volume factor and the
// frequency search's draw, in that order.
TargetResult runTarget(Composer& composer, const InsertionTarget& target);

// Evaluates every target of a non-empty batch, adds the best by ratio score
// when it found a frequency not yet doubled on its step, then puts the
// targets ranked between the worst and the best back at the queue's tail.
// With a pool of several threads and no scoring hooks, the targets' draws
// are made first, in the order runTarget makes them, and their searches run
// on the pool's threads: the notes are the same for every thread count.
void insertNote(Composer& composer, std::span<const InsertionTarget> targets);

}  // namespace compose
