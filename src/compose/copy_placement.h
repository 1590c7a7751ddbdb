// Copy placement: what passage of the song is copied, where it goes, which
// tracks take part and whether two instruments trade parts; and the uniform
// draw of an existing note that copying and removal share.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "compose/composer.h"
#include "compose/copying.h"
#include "library/errors.h"
#include "song/envelope.h"

namespace compose {

// A note drawn from note_collection and its index there.
struct RandomNote {
  int position = 0;  // start step
  int track = 0;
  int index = 0;     // in note_collection
};

// Raised by getRandomNote when the song holds no note to draw: the uniform
// draw among no entries cannot be made. The copy step of a cycle takes it
// for "nothing to copy from". Anywhere else it ends the program like that
// empty draw would: it is an InvalidArgument with the draw's own message.
class NoNoteToDraw : public library::InvalidArgument {
 public:
  NoNoteToDraw() : library::InvalidArgument("Random.int: bound 0") {}
};

// Draws a note uniformly from note_collection, dropping every stale entry it
// meets on the way (lowering total_note_count). Throws NoNoteToDraw, before
// any draw, once no entry is left.
RandomNote getRandomNote(Composer& composer);

// Copies passages until `amount` steps of copied passage (counted in
// quarter steps, a failed attempt costing one) are used up or the note
// count reaches `cap`. Ends early, keeping what was copied, when
// note_collection runs out of room. Throws NoNoteToDraw when the song holds
// no note.
void findNoteCopy(Composer& composer, int amount, int cap);

// The steps one attempt copies: `copy_span` steps in blocks of `block_len`
// starting on steps of level `copy_level`.
struct CopyLength {
  int copy_level = 0;
  std::int64_t blocks = 1;
  std::int64_t block_len = 1;  // steps
  std::int64_t copy_span = 2;  // steps, at least 2
};

// The copy of `extensions` extensions: up to the top level the level grows,
// beyond it the number of top-level blocks.
CopyLength copyLengthOf(const song::SongValues& values, int extensions);

// Counts the uniform draws below "extend prob" up to the first one that is
// not, and makes that many extensions.
CopyLength copyLength(const song::SongValues& values, library::Random& rng);

// Two instruments that trade parts in one copy; -1 when none do.
struct InstSwap {
  int swap1 = -1;
  int swap2 = -1;
  // The instrument that plays the copy of instrument `inst`'s part.
  int getInstOut(int inst) const {
    if (inst == swap1) return swap2;
    if (inst == swap2) return swap1;
    return inst;
  }
};

// Draws whether this copy trades instruments: one uniform draw against
// "instrument change", always made. Only a copy of whole measures trades,
// and only when the song has a second instrument: swap1 is drawn among the
// instruments with tracks in `tracks_by_inst`, swap2 among the others.
InstSwap chooseSwap(const song::SongValues& values, library::Random& rng, int copy_level,
                    const std::vector<std::vector<int>>& tracks_by_inst);

// How the head note of a copy is judged at a target step.
struct HeadScoring {
  int inst = 0;            // the head note's instrument
  double frequency = 0.0;  // Hz
  double duration = 0.0;   // seconds
  song::AsdrParams asdr_params;
  double freq_threshold = 0.0;  // Hz
  double melody_bonus = 0.0;    // per unit of the head note's envelope
  int sound_steps = 0;          // sounding length
};

// A step the copy may go to, and whether the target instrument already has
// a note starting there.
struct TargetCandidate {
  int step = 0;
  bool existing_target = false;
  bool operator==(const TargetCandidate&) const = default;
};

// The target steps of a copy of `length` starting on `source_pos`, nearest
// first (offsets -1, 1, -2, 2, ... blocks): steps where the target
// instrument has a note and, for copies of whole measures, steps where the
// head note would not score below zero.
std::vector<TargetCandidate> targetCandidates(const Composer& composer, int source_pos,
                                              const CopyLength& length, int target_inst,
                                              const HeadScoring& head);

// The candidate index for a uniform draw `uniform_draw` (in [0, 1)) among
// `count` candidates: the integer part of (uniform_draw * sqrt(count))^2,
// which favours the near ones.
int nearIndex(double uniform_draw, int count);

// A run of 1 to 5 consecutive tracks of `tracks`, or all of them when there
// are no more; a run that leaves some out never holds the last one.
std::vector<int> trimToArray(library::Random& rng, std::span<const int> tracks);

// The track pairs of a copy: every track of the trimmed lists, in instrument
// order, onto the same voice of the instrument that plays its copy, with the
// pair (`head_track`, `head_target`) moved to the front in place of the last
// pair of the head track. `head_track` must be in one of the lists.
std::vector<TrackPair> makePairArray(const std::vector<std::vector<int>>& trimmed,
                                     const InstSwap& swap, int head_track, int head_target);

}  // namespace compose
