// The rhythmic tree of steps and the queue of insertion targets: step
// levels, the children a note proposes, and taking targets off the queue
// with its skip, delay and liveness rule.
#pragma once

#include <array>
#include <exception>

#include "compose/song_state.h"
#include "library/random.h"
#include "song/song_values.h"

namespace compose {

// Raised by q_take when no live target is left; the composition cycles
// catch it to end a cycle's insertion step.
class QueueEmpty : public std::exception {
 public:
  const char* what() const noexcept override { return "note queue empty"; }
};

// The child positions of one step, head first, with repetitions. A step
// never has more than six.
struct Children {
  static constexpr int max_children = 6;
  std::array<int, max_children> positions{};
  int count = 0;

  const int* begin() const { return positions.data(); }
  const int* end() const { return positions.data() + count; }
  void push(int position) { positions[static_cast<size_t>(count++)] = position; }
};

// How many times `position` divides by time_div, at most div_levels times.
int checkLevel(const song::SongValues& values, int position);

// The steps a note on `position` proposes for new notes, head first.
Children findChildren(const song::SongValues& values, int position);

// Appends `target` at the tail of the queue.
void q_add(SongState& state, const InsertionTarget& target);

// Enqueues one target per child of `position`, rotating the queue once
// after each, so the children interleave with the targets already waiting.
void addChildren(const song::SongValues& values, SongState& state, int inst, int position,
                 const ParentNote& parent);

// Takes the next live target: each pass draws one uniform number, then puts
// the head back (note delay), discards it (q_skip) or takes it when its
// parent note is still in place. Throws QueueEmpty when the queue is or
// becomes empty.
InsertionTarget q_take(const song::SongValues& values, SongState& state, library::Random& rng);

}  // namespace compose
