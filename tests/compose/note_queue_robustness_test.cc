// The queue is always left in a bounded number of passes: every pass has a
// chance of at least 1 - note delay of taking the head off, and a delay so
// close to 1 that it would rotate for hours is refused.
#include <gtest/gtest.h>

#include <string>

#include "compose/compose_fixture.h"
#include "compose/note_queue.h"
#include "library/errors.h"

namespace compose {
namespace {

using testing::SongWorld;

// A target whose parent note is on step 0, track 0 (present or not).
InsertionTarget targetOfStepZero() {
  InsertionTarget t;
  t.position = 4;
  t.parent.position = 0;
  t.parent.track = 0;
  return t;
}

TEST(QueueBoundTest, EveryMixOfDelayAndSkipEmptiesAQueueOfDeadTargets) {
  struct Case {
    double note_delay, q_skip;
  };
  const Case cases[] = {
      {0.0, 0.0}, {0.5, 0.0},  {0.9, 0.05}, {0.5, -3.0}, {0.5, 5.0},
      {-2.0, 0.5}, {-2.0, -1.0}, {0.99, 0.0}, {0.3, 0.7}, {0.999, 0.0005},
  };
  for (const Case& c : cases) {
    SongWorld w;
    w.song.values.note_delay = c.note_delay;
    w.song.values.q_skip = c.q_skip;
    for (int k = 0; k < 50; ++k) q_add(w.state, targetOfStepZero());
    // No parent is in place, so no target can be taken: the queue runs dry.
    EXPECT_THROW(q_take(w.values(), w.state, w.rng), QueueEmpty) << c.note_delay << ", " << c.q_skip;
    EXPECT_TRUE(w.state.note_q.empty());
  }
}

TEST(QueueBoundTest, AHighButUsableDelayStillTakesTheTarget) {
  SongWorld w;
  w.song.values.note_delay = 0.999;
  w.state.note_ar[0].add(0, NoteRecord{200.0, 0.5, 1.0});
  q_add(w.state, targetOfStepZero());
  const InsertionTarget taken = q_take(w.values(), w.state, w.rng);
  EXPECT_EQ(taken.position, 4);
  EXPECT_TRUE(w.state.note_q.empty());
}

TEST(QueueBoundTest, ADelayAHairBelowOneIsRefusedInsteadOfRotatingForHours) {
  SongWorld w;
  w.song.values.note_delay = 0.9999999999999999;  // the largest double below 1
  w.state.note_ar[0].add(0, NoteRecord{200.0, 0.5, 1.0});
  q_add(w.state, targetOfStepZero());
  try {
    q_take(w.values(), w.state, w.rng);
    FAIL() << "a target was taken";
  } catch (const library::ConfigError& e) {
    EXPECT_EQ(e.message(), "note delay: the insertion queue was put back 10000000 times in a row (drawn 1.)");
  }
  // The target is still waiting: giving up loses nothing.
  EXPECT_EQ(w.state.note_q.size(), 1u);
}

}  // namespace
}  // namespace compose
