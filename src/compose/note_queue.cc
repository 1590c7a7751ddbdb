#include "compose/note_queue.h"

#include <string>

#include "library/errors.h"
#include "library/helpers.h"

namespace compose {
namespace {

// Passes in a row that only put the head back before q_take gives up. Each
// such pass has the chance 1 - note delay of ending the run, so with any
// delay a song can use (up to 0.999, say) this many in a row never happen;
// a delay a hair below 1 would otherwise keep rotating the queue for hours.
constexpr int max_passes_put_back = 10000000;

}  // namespace

int checkLevel(const song::SongValues& values, int position) {
  int n = 0;
  int x = position;
  while (x % values.time_div == 0 && n < values.div_levels) {
    x /= values.time_div;
    ++n;
  }
  return n;
}

Children findChildren(const song::SongValues& values, int position) {
  const int l = checkLevel(values, position);
  const int s = library::intPower(values.time_div, l);  // steps of a span at this level
  const int u = s / values.time_div;                    // steps of a span one level finer
  Children c;
  if (l == values.div_levels) {
    if (l >= 1) {
      c.push(position + u);
      c.push(position - s);
      c.push(position + s);
    } else {
      c.push(position - 1);
      c.push(position + 1);
    }
    c.push(position - s);
    c.push(position + s);
  } else if (l >= 1) {
    c.push(position + u);
    c.push(position - s + u);
    c.push(position + s);
  } else {
    c.push(position + 1);
  }
  // The note's own step is always a child: a note may grow a chord.
  c.push(position);
  return c;
}

void q_add(SongState& state, const InsertionTarget& target) { state.note_q.push_back(target); }

void addChildren(const song::SongValues& values, SongState& state, int inst, int position,
                 const ParentNote& parent) {
  for (int child : findChildren(values, position)) {
    q_add(state, InsertionTarget{inst, child, parent});
    // Rotate once: the head goes to the tail.
    state.note_q.push_back(state.note_q.front());
    state.note_q.pop_front();
  }
}

InsertionTarget q_take(const song::SongValues& values, SongState& state, library::Random& rng) {
  // A delay of 1 or more would put the head back on every pass forever.
  if (!(values.note_delay < 1.0))
    throw library::ConfigError("note delay: must be below 1 (drawn " +
                               library::soff(values.note_delay) + ")");
  int put_back = 0;  // passes in a row that only rotated the queue
  for (;;) {
    // Every pass makes its draw before it looks at the queue.
    const double draw = rng.uniformFloat();
    if (state.note_q.empty()) throw QueueEmpty();
    if (draw < values.q_skip) {
      put_back = 0;
      state.note_q.pop_front();
    } else if (draw < values.q_skip + values.note_delay) {
      if (++put_back == max_passes_put_back)
        throw library::ConfigError("note delay: the insertion queue was put back " +
                                   std::to_string(max_passes_put_back) + " times in a row (drawn " +
                                   library::soff(values.note_delay) + ")");
      state.note_q.push_back(state.note_q.front());
      state.note_q.pop_front();
    } else {
      put_back = 0;
      const InsertionTarget head = state.note_q.front();
      state.note_q.pop_front();
      const int parent_pos = head.parent.position;
      // Only the parent's track and start step are checked: a later note on
      // the same track and step keeps the target alive.
      if (parent_pos >= 0 && parent_pos < static_cast<int>(state.note_ar.size()) &&
          state.note_ar[static_cast<size_t>(parent_pos)].mem(head.parent.track))
        return head;
    }
  }
}

}  // namespace compose
