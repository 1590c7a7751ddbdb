/*
 * Tests for the insertion queue helpers: track numbers, step levels, the child steps a step
 * proposes, how addChildren interleaves children with waiting targets, and how q_take discards,
 * puts back or takes the head. Each test builds a SongWorld, fills state.note_q through q_add or
 * addChildren, then compares the queue's positions and the generator's state with expectations
 * worked out by hand or replayed on a copy of the generator. Comparing the generator checks how
 * many draws q_take makes as well as which target it returns. The cases expect one uniform draw
 * per pass, including a last pass on an empty queue before QueueEmpty is thrown.
 */
#include "compose/note_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "compose/compose_fixture.h"
#include "library/errors.h"

namespace compose {
namespace {

using testing::SongWorld;
using testing::sameState;

// Copies the proposals in order, duplicates included, so a whole sequence can be compared at once.
std::vector<int> childList(const song::SongValues& v, int position) {
  const Children c = findChildren(v, position);
  return std::vector<int>(c.begin(), c.end());
}

std::vector<int> queuePositions(const SongState& state) {
  std::vector<int> out;
  for (const InsertionTarget& t : state.note_q) out.push_back(t.position);
  return out;
}

// Only the two fields that checkLevel and findChildren are tested with are set; every other value
// keeps its default.
song::SongValues levels(int time_div, int div_levels) {
  song::SongValues v;
  v.time_div = time_div;
  v.div_levels = div_levels;
  return v;
}

// The cases expect track = instrument * 1000 + voice: 3002 splits back into instrument 3, and 999
// is still in instrument 0.
TEST(TrackTest, TrackNumbersJoinInstrumentAndVoice) {
  EXPECT_EQ(to_track(3, 2), 3002);
  EXPECT_EQ(inst_of_track(3002), 3);
  EXPECT_EQ(inst_of_track(999), 0);
  EXPECT_EQ(inst_of_track(to_track(0, 0)), 0);
}

// With time_div 2 and three levels, 8 and 0 reach the cap of 3, 12 = 4 * 3 gets 2, 6 gets 1 and
// odd 5 gets 0. -4 gets 2, the same as +4. With div_levels 0 every step is level 0. With time_div
// 1, step 7 reaches the cap of 4.
TEST(CheckLevelTest, CountsDivisionsUpToTheDeepestLevel) {
  struct Case {
    int time_div, div_levels, position, level;
  };
  const Case cases[] = {
      {2, 3, 0, 3},  {2, 3, 8, 3},  {2, 3, 12, 2}, {2, 3, 6, 1},  {2, 3, 5, 0},
      {2, 3, 16, 3}, {2, 3, 24, 3}, {2, 3, -4, 2}, {2, 3, -3, 0}, {2, 0, 8, 0},
      {2, 5, 96, 5}, {3, 2, 18, 2}, {3, 2, 6, 1},  {1, 4, 7, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkLevel(levels(c.time_div, c.div_levels), c.position), c.level)
        << "time_div " << c.time_div << ", div_levels " << c.div_levels << ", position "
        << c.position;
  }
}

TEST(FindChildrenTest, ChildrenDependOnTheStepsLevel) {
  struct Case {
    int div_levels, position;
    std::vector<int> children;
  };
  // Every expected list ends with the step itself. With three levels the list has 6 entries at the
  // top level, 4 in the middle and 2 at the finest level.
  const std::vector<Case> cases = {
      {3, 8, {12, 0, 16, 0, 16, 8}},    // top level: repeated neighbours one measure away
      {3, 0, {4, -8, 8, -8, 8, 0}},     // step 0 proposes steps before the song too
      {3, 12, {14, 10, 16, 12}},        // middle level
      {3, 6, {7, 5, 8, 6}},             // level 1: the finer span is one step
      {3, 5, {6, 5}},                   // finest level
      {0, 7, {6, 8, 6, 8, 7}},          // a single level: every step is at the top
      {1, 4, {5, 2, 6, 2, 6, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(childList(levels(2, c.div_levels), c.position), c.children)
        << "div_levels " << c.div_levels << ", position " << c.position;
  }
}

// Proposals 6 then 5 leave the queue as 5, 6. This fits appending each child and then moving the
// head to the back: [6] stays [6], then [6, 5] becomes [5, 6].
TEST(AddChildrenTest, TwoChildrenOntoAnEmptyQueueEndRotated) {
  SongWorld w;
  const ParentNote parent{0.5, 0.8, 0, 1003, 5};
  addChildren(w.values(), w.state, 1, 5, parent);  // children of step 5: 6, then 5
  EXPECT_EQ(queuePositions(w.state), (std::vector<int>{5, 6}));
  for (const InsertionTarget& t : w.state.note_q) {
    EXPECT_EQ(t.inst, 1);
    EXPECT_EQ(t.parent.track, 1003);
    EXPECT_EQ(t.parent.position, 5);
    EXPECT_DOUBLE_EQ(t.parent.duration, 0.5);
    EXPECT_DOUBLE_EQ(t.parent.volume, 0.8);
  }
}

// The same rule, append and then move the head to the back, applied four times to 101..105 gives
// the expected 105, 14, 101, 10, 102, 16, 103, 12, 104.
TEST(AddChildrenTest, ChildrenInterleaveWithWaitingTargets) {
  SongWorld w;
  for (int q = 101; q <= 105; ++q) q_add(w.state, InsertionTarget{0, q, ParentNote{}});
  addChildren(w.values(), w.state, 0, 12, ParentNote{});  // children 14, 10, 16, 12
  EXPECT_EQ(queuePositions(w.state),
            (std::vector<int>{105, 14, 101, 10, 102, 16, 103, 12, 104}));
}

// A queue of targets whose parents are notes of track 0 on steps 1, 2, ...
void fillQueue(SongWorld& w, int count, bool parents_live) {
  // Target k waits on position 100 + k, and its parent is on step k + 1. With parents_live false
  // no note is placed there, so q_take finds every target dead.
  for (int k = 0; k < count; ++k) {
    const int parent_pos = k + 1;
    if (parents_live) w.state.note_ar[static_cast<size_t>(parent_pos)].add(0, NoteRecord{440, 1, 1});
    q_add(w.state, InsertionTarget{0, 100 + k, ParentNote{1.0, 1.0, 0, 0, parent_pos}});
  }
}

// With the world's default skip and delay, the single draw takes the head, and the generator
// advances exactly once.
TEST(QTakeTest, TakesTheHeadWhenItsParentLives) {
  SongWorld w;
  fillQueue(w, 3, true);
  library::Random expected = w.rng;
  expected.uniformFloat();
  EXPECT_EQ(q_take(w.values(), w.state, w.rng).position, 100);
  EXPECT_EQ(queuePositions(w.state), (std::vector<int>{101, 102}));
  EXPECT_TRUE(sameState(w.rng, expected));
}

// Removing the notes on steps 1 and 2 leaves targets 100 and 101 without a parent. Both are
// dropped on the way, and 102 is returned.
TEST(QTakeTest, DiscardsTargetsOfRemovedParents) {
  SongWorld w;
  fillQueue(w, 3, true);
  w.state.note_ar[1].remove(0);
  w.state.note_ar[2].remove(0);
  EXPECT_EQ(q_take(w.values(), w.state, w.rng).position, 102);
  EXPECT_TRUE(w.state.note_q.empty());
}

// Liveness depends only on there being a note on the parent's track and step; the note's
// frequency, duration and volume are not compared.
TEST(QTakeTest, AnyNoteOnTheParentsTrackAndStepKeepsATargetAlive) {
  SongWorld w;
  fillQueue(w, 1, false);
  w.state.note_ar[1].add(0, NoteRecord{123.0, 0.25, 0.5});  // not the parent, same place
  EXPECT_EQ(q_take(w.values(), w.state, w.rng).position, 100);
}

// Even an empty queue costs one draw before QueueEmpty is thrown, so a caller's generator still
// moves.
TEST(QTakeTest, EmptyQueueRaisesAfterItsDraw) {
  SongWorld w;
  library::Random expected = w.rng;
  expected.uniformFloat();
  EXPECT_THROW(q_take(w.values(), w.state, w.rng), QueueEmpty);
  EXPECT_TRUE(sameState(w.rng, expected));
}

// With q_skip 1 every draw discards: four draws for the four targets and one for the empty pass
// make the five expected.
TEST(QTakeTest, SkipOfOneDiscardsEverythingThenRaises) {
  SongWorld w;
  w.song.values.q_skip = 1.0;
  fillQueue(w, 4, true);
  library::Random expected = w.rng;
  for (int k = 0; k < 5; ++k) expected.uniformFloat();  // four discards, then the empty pass
  EXPECT_THROW(q_take(w.values(), w.state, w.rng), QueueEmpty);
  EXPECT_TRUE(w.state.note_q.empty());
  EXPECT_TRUE(sameState(w.rng, expected));
}

TEST(QTakeTest, EveryTargetDeadRaisesTheEmptyCondition) {
  SongWorld w;
  fillQueue(w, 3, false);
  EXPECT_THROW(q_take(w.values(), w.state, w.rng), QueueEmpty);
  EXPECT_TRUE(w.state.note_q.empty());
}

// Replays the draws of a copy of the generator: below q_skip discards, below
// q_skip + note delay puts the head back, anything else takes it.
TEST(QTakeTest, SkipIsTestedBeforeDelay) {
  for (int seed = 0; seed < 20; ++seed) {
    SongWorld w;
    const std::int64_t s[] = {seed};
    w.rng.init(s);
    w.song.values.q_skip = 0.25;
    w.song.values.note_delay = 0.35;
    fillQueue(w, 5, true);
    std::vector<int> model = queuePositions(w.state);
    library::Random replay = w.rng;
    int taken = -1;
    // This loop models q_take on a plain vector, using the same draws: each pass removes the head
    // and then either drops it, puts it back or takes it.
    while (taken < 0 && !model.empty()) {
      const double p = replay.uniformFloat();
      const int head = model.front();
      model.erase(model.begin());
      if (p < 0.25) continue;
      // 0.25 + 0.35 = 0.6: draws in [0.25, 0.6) put the head back at the end.
      if (p < 0.6) {
        model.push_back(head);
        continue;
      }
      taken = head;
    }
    // With five live targets, every seed in 0..19 reaches a take before the model runs dry.
    ASSERT_GE(taken, 0) << "seed " << seed;
    EXPECT_EQ(q_take(w.values(), w.state, w.rng).position, taken) << "seed " << seed;
    EXPECT_EQ(queuePositions(w.state), model) << "seed " << seed;
    EXPECT_TRUE(sameState(w.rng, replay)) << "seed " << seed;
  }
}

// A delay of 1 would put the head back on every pass, so the configuration error is the only way
// out of the loop.
TEST(QTakeTest, DelayOfOneIsRejectedInsteadOfRotatingForever) {
  SongWorld w;
  w.song.values.note_delay = 1.0;
  fillQueue(w, 2, true);
  try {
    q_take(w.values(), w.state, w.rng);
    FAIL() << "expected a configuration error";
  } catch (const library::ConfigError& e) {
    EXPECT_NE(std::string(e.message()).find("note delay"), std::string::npos);
  }
}

}  // namespace
}  // namespace compose
