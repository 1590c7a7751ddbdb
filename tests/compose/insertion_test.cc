#include "compose/insertion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "compose/compose_fixture.h"
#include "compose/note_queue.h"
#include "compose/sound_map.h"
#include "library/errors.h"
#include "library/worker_pool.h"

namespace compose {
namespace {

using testing::ComposeWorld;
using testing::sameState;

// A song with four notes sounding around steps 8 .. 30 and an empty queue.
ComposeWorld worldWithNotes() {
  ComposeWorld w;
  const song::AsdrParams& asdr = w.song.instruments[0].asdr_params;
  addNote(w.values(), w.state, 0, 8, 440.0, 0.5, asdr, 1.0);
  addNote(w.values(), w.state, 1000, 12, 660.0, 0.5, asdr, 0.8);
  addNote(w.values(), w.state, 0, 16, 550.0, 1.0, asdr, 1.0);
  addNote(w.values(), w.state, 1000, 20, 330.0, 0.5, asdr, 0.6);
  w.state.note_q.clear();
  return w;
}

// A target at `position` grown from the note of `track` on `parent_pos`.
InsertionTarget targetOf(const ComposeWorld& w, int position, int parent_pos, int track) {
  const NoteRecord note = w.state.note_ar[static_cast<size_t>(parent_pos)].find(track);
  const ParentNote parent{note.duration, note.volume, checkLevel(w.values(), parent_pos), track,
                          parent_pos};
  return InsertionTarget{inst_of_track(track), position, parent};
}

InsertCandidate withRatio(double ratio) {
  InsertCandidate c;
  c.result.harmony.ratio = ratio;
  return c;
}

TEST(CompareScoresTest, AscendingRatioWithNanBelowEveryNumber) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double a, b;
    bool less;
  };
  const Case cases[] = {
      {1.0, 2.0, true},  {2.0, 1.0, false},  {1.0, 1.0, false}, {nan, 1.0, true},
      {1.0, nan, false}, {nan, nan, false},  {nan, -inf, true}, {-inf, nan, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compareScores(withRatio(c.a), withRatio(c.b)), c.less) << c.a << " < " << c.b;
}

TEST(RunTargetTest, ParentLongEnoughAlwaysDividesWithoutADraw) {
  ComposeWorld w = worldWithNotes();
  w.song.instruments[0].base_duration = 2.0;
  // Step 10 has level 1: a span of 2 steps, 0.25 s; the parent lasts 0.5 s.
  const InsertionTarget target = targetOf(w, 10, 8, 0);

  ComposeWorld expected = w;
  const double r = expected.rng.randomFloatRange(0.5, 0.9);
  const double new_duration = 0.25;  // 0.5 / 2, under the base duration
  // ceil((0.05 + 0.25 + 20 / 40) / 0.125) = ceil(6.4)
  const HarmonyResult harmony = findHarmony(expected.composer, 10, 7, new_duration,
                                            w.song.instruments[0].asdr_params, 100.0, 1000.0, 8, 0);

  const TargetResult result = runTarget(w.composer, target);
  EXPECT_TRUE(sameState(w.rng, expected.rng));
  EXPECT_EQ(result.harmony, harmony);
  EXPECT_GE(result.harmony.net, 0.0);  // the scene offers candidates
  EXPECT_EQ(result.out.track, 0);
  EXPECT_EQ(result.out.position, 10);
  EXPECT_EQ(result.out.asdr_params.end_decay, 40.0);
  // Level 1 is below the parent's level 3: the volume shrinks by r.
  EXPECT_DOUBLE_EQ(result.out.new_volume, 1.0 * r);
}

TEST(RunTargetTest, BaseDurationCapsTheNewDuration) {
  ComposeWorld w = worldWithNotes();
  w.song.instruments[0].base_duration = 0.125;
  const InsertionTarget target = targetOf(w, 17, 16, 0);  // a 1 s parent, level 0 target
  ComposeWorld expected = w;
  expected.rng.randomFloatRange(0.5, 0.9);
  // 1.0 / 2 capped at 0.125 s: ceil((0.05 + 0.125 + 0.5) / 0.125) = 6 steps.
  const HarmonyResult harmony = findHarmony(expected.composer, 17, 6, 0.125,
                                            w.song.instruments[0].asdr_params, 100.0, 1000.0, 16, 0);
  EXPECT_EQ(runTarget(w.composer, target).harmony, harmony);
}

TEST(RunTargetTest, ShortParentDividesByChanceOnlyBelowItsLevel) {
  struct Case {
    int position, parent_pos, parent_level;
  };
  // Parents shorter than the target's span: the division test draws.
  const Case cases[] = {{9, 8, 3}, {11, 10, 1}, {10, 8, 3}, {14, 12, 1}};
  int divided = 0, kept = 0;
  for (int s = 0; s < 24; ++s) {
    for (const Case& c : cases) {
      ComposeWorld w = worldWithNotes();
      const std::int64_t seed_words[] = {s};
      w.rng.init(seed_words);
      w.song.instruments[0].subnote_info.div_prob = 0.5;
      const ParentNote parent{0.1, 1.0, c.parent_level, 0, c.parent_pos};
      const InsertionTarget target{0, c.position, parent};
      const int level = checkLevel(w.values(), c.position);

      ComposeWorld expected = w;
      const double u = expected.rng.uniformFloat();
      const bool divide = u < 0.5 && c.parent_level > level;
      (divide ? divided : kept)++;
      const double d = divide ? 0.05 : 0.1;
      expected.rng.randomFloatRange(0.5, 0.9);
      const int sound_len = static_cast<int>(std::ceil((0.05 + d + 0.5) / 0.125));
      const HarmonyResult harmony =
          findHarmony(expected.composer, c.position, sound_len, d,
                      w.song.instruments[0].asdr_params, 100.0, 1000.0, c.parent_pos, 0);
      EXPECT_EQ(runTarget(w.composer, target).harmony, harmony)
          << "seed " << s << ", position " << c.position;
      EXPECT_TRUE(sameState(w.rng, expected.rng));
    }
  }
  EXPECT_GT(divided, 0);
  EXPECT_GT(kept, 0);
}

TEST(RunTargetTest, VolumeFollowsTheLevelsAndTheDrawnFactor) {
  struct Case {
    int position;       // the target's step
    int parent_level;
    double parent_volume;
    double new_volume;  // with the factor fixed at 0.5
  };
  const Case cases[] = {
      {9, 3, 0.8, 0.4},   // finer than the parent: v * r
      {9, 0, 0.2, 0.4},   // same level, r * r = 0.25 > v: v / r
      {8, 1, 0.2, 0.4},   // coarser than the parent, likewise
      {9, 0, 0.3, 0.3},   // r * r <= v: unchanged
      {8, 3, 0.25, 0.25}, // r * r = v exactly: unchanged
  };
  for (const Case& c : cases) {
    ComposeWorld w = worldWithNotes();
    w.song.instruments[0].subnote_info.subnote_vol_decay = {0.5, 0.5};
    const ParentNote parent{0.5, c.parent_volume, c.parent_level, 0, 8};
    const TargetResult result = runTarget(w.composer, InsertionTarget{0, c.position, parent});
    EXPECT_DOUBLE_EQ(result.out.new_volume, c.new_volume)
        << "position " << c.position << ", parent level " << c.parent_level;
  }
}

// Every target of the batch worked out in batch order on a copy of the world.
std::vector<TargetResult> evaluate(const ComposeWorld& w, const std::vector<InsertionTarget>& batch) {
  ComposeWorld copy = w;
  std::vector<TargetResult> results;
  for (const InsertionTarget& t : batch) results.push_back(runTarget(copy.composer, t));
  return results;
}

std::vector<InsertionTarget> scatteredBatch(const ComposeWorld& w, int n) {
  const std::vector<InsertionTarget> all = {
      targetOf(w, 9, 8, 0),  targetOf(w, 14, 12, 1000), targetOf(w, 10, 8, 0),
      targetOf(w, 18, 16, 0), targetOf(w, 13, 12, 1000),
  };
  return std::vector<InsertionTarget>(all.begin(), all.begin() + n);
}

TEST(InsertNoteTest, BestRatioIsInsertedAndTheMiddleRanksAreRequeued) {
  for (int n : {1, 2, 5}) {
    ComposeWorld w = worldWithNotes();
    const std::vector<InsertionTarget> batch = scatteredBatch(w, n);
    const std::vector<TargetResult> results = evaluate(w, batch);
    std::vector<int> rank(static_cast<size_t>(n));
    std::iota(rank.begin(), rank.end(), 0);
    std::sort(rank.begin(), rank.end(), [&](int a, int b) {
      return results[static_cast<size_t>(a)].harmony.ratio < results[static_cast<size_t>(b)].harmony.ratio;
    });
    for (int k = 1; k < n; ++k)  // the scene gives distinct ratios
      ASSERT_LT(results[static_cast<size_t>(rank[k - 1])].harmony.ratio,
                results[static_cast<size_t>(rank[k])].harmony.ratio);
    const InsertionTarget& best_target = batch[static_cast<size_t>(rank.back())];
    const TargetResult& best = results[static_cast<size_t>(rank.back())];
    ASSERT_GE(best.harmony.net, 0.0);
    ASSERT_LT(countFreqNotes(w.values(), w.state, best_target.position, best.harmony.frequency), 2);

    const int before = w.state.total_note_count;
    insertNote(w.composer, batch);

    ASSERT_EQ(w.state.total_note_count, before + 1) << "batch of " << n;
    const NoteRef added = w.state.note_collection[static_cast<size_t>(before)];
    EXPECT_EQ(added.first, best_target.position);
    EXPECT_GE(added.second, best_target.parent.track);
    EXPECT_EQ(inst_of_track(added.second), best_target.inst);
    const NoteRecord note = w.state.note_ar[static_cast<size_t>(added.first)].find(added.second);
    EXPECT_EQ(note.frequency, best.harmony.frequency);
    EXPECT_EQ(note.duration, best.harmony.duration);
    EXPECT_EQ(note.volume, best.out.new_volume);

    // The new note's children come first, then ranks 1 .. n - 2 ascending.
    const size_t children = static_cast<size_t>(findChildren(w.values(), added.first).count);
    const size_t requeued = n > 2 ? static_cast<size_t>(n - 2) : 0;
    ASSERT_EQ(w.state.note_q.size(), children + requeued) << "batch of " << n;
    for (size_t k = 0; k < requeued; ++k) {
      const InsertionTarget& t = w.state.note_q[children + k];
      const InsertionTarget& want = batch[static_cast<size_t>(rank[k + 1])];
      EXPECT_EQ(t.position, want.position) << "batch of " << n << ", re-queued " << k;
      EXPECT_EQ(t.parent.position, want.parent.position);
    }
  }
}

TEST(InsertNoteTest, BatchWithNothingToHearAddsNothingAndKeepsEqualRanksInOrder) {
  ComposeWorld w;  // an empty song: every search finds nothing
  std::vector<InsertionTarget> batch;
  for (int k = 0; k < 5; ++k) batch.push_back(InsertionTarget{0, 20 + k, ParentNote{0.5, 1.0, 3, 0, 16}});
  insertNote(w.composer, batch);
  EXPECT_EQ(w.state.total_note_count, 0);
  ASSERT_EQ(w.state.note_q.size(), 3u);
  // All ratios are equal: the ranking keeps the batch order.
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(w.state.note_q[k].position, 21 + static_cast<int>(k));
}

TEST(InsertNoteTest, FrequencyAlreadyTwiceOnItsStepIsNotAddedAgain) {
  for (int present : {1, 2}) {
    ComposeWorld w = worldWithNotes();
    const std::vector<InsertionTarget> batch = {targetOf(w, 10, 8, 0)};
    const TargetResult result = evaluate(w, batch)[0];
    ASSERT_GE(result.harmony.net, 0.0);
    // The duplicate guard reads the note map only; the sound map stays as it was.
    for (int k = 0; k < present; ++k)
      w.state.note_ar[10].add(1500 + k, NoteRecord{result.harmony.frequency, 0.5, 1.0});
    const int before = w.state.total_note_count;
    insertNote(w.composer, batch);
    EXPECT_EQ(w.state.total_note_count, before + (present < 2 ? 1 : 0)) << present << " present";
  }
}

TEST(InsertNoteTest, FullCollectionRefusesTheNoteButStillRequeues) {
  song::Song song = testing::smallSong();
  song.values.note_cap = 3;  // room for the scene's four notes only
  ComposeWorld w(song);
  const song::AsdrParams& asdr = w.song.instruments[0].asdr_params;
  addNote(w.values(), w.state, 0, 8, 440.0, 0.5, asdr, 1.0);
  addNote(w.values(), w.state, 1000, 12, 660.0, 0.5, asdr, 0.8);
  addNote(w.values(), w.state, 0, 16, 550.0, 1.0, asdr, 1.0);
  addNote(w.values(), w.state, 1000, 20, 330.0, 0.5, asdr, 0.6);
  w.state.note_q.clear();
  ASSERT_TRUE(collectionFull(w.state));
  const std::vector<InsertionTarget> batch = scatteredBatch(w, 5);
  const auto notes_before = w.state.note_ar;
  insertNote(w.composer, batch);
  EXPECT_EQ(w.state.total_note_count, 4);
  EXPECT_EQ(w.state.note_ar, notes_before);
  EXPECT_EQ(w.state.note_q.size(), 3u);
}

// A song of a few hundred steps with notes on many tracks, as insertion
// meets it in a real composition, and its queue's first batches.
ComposeWorld busyWorld() {
  ComposeWorld w;
  const song::AsdrParams& asdr = w.song.instruments[0].asdr_params;
  const double freqs[] = {220.0, 330.0, 275.0, 440.0, 495.0, 247.5, 366.7, 412.5};
  for (int k = 0; k < 24; ++k)
    addNote(w.values(), w.state, (k % 2) * 1000 + k / 2, 4 + 2 * k, freqs[k % 8], 0.5 + 0.125 * (k % 4),
            asdr, 1.0 - 0.02 * k);
  return w;
}

// The draws a batch must make, target by target: the division test when
// the parent may be too short, the volume factor, then the search's draw.
TEST(InsertNoteOnPoolTest, DrawsAreMadeInRunTargetOrderAndGiveTheSerialNotes) {
  for (const int threads : {2, 3, 4}) {
    for (const int n : {2, 3, 5, 8}) {
      ComposeWorld serial = busyWorld();
      ComposeWorld pooled = busyWorld();
      library::WorkerPool pool(threads - 1);
      pooled.composer.pool = &pool;
      for (int round = 0; round < 12 && serial.state.note_q.size() >= static_cast<size_t>(n); ++round) {
        std::vector<InsertionTarget> batch;
        for (int k = 0; k < n; ++k) batch.push_back(q_take(serial.values(), serial.state, serial.rng));
        std::vector<InsertionTarget> same;
        for (int k = 0; k < n; ++k) same.push_back(q_take(pooled.values(), pooled.state, pooled.rng));
        insertNote(serial.composer, batch);
        insertNote(pooled.composer, same);
        ASSERT_TRUE(sameState(serial.rng, pooled.rng)) << threads << " threads, batch of " << n << ", round " << round;
        ASSERT_EQ(pooled.state.note_ar, serial.state.note_ar) << threads << " threads, batch of " << n;
        ASSERT_EQ(pooled.state.sound_ar, serial.state.sound_ar);
        ASSERT_EQ(pooled.state.note_collection, serial.state.note_collection);
        ASSERT_EQ(pooled.state.note_q.size(), serial.state.note_q.size());
        for (size_t k = 0; k < serial.state.note_q.size(); ++k)
          ASSERT_EQ(pooled.state.note_q[k].position, serial.state.note_q[k].position);
      }
      EXPECT_GT(serial.state.total_note_count, 24) << "the batches added notes";
    }
  }
}

// A stand-in search that records the order it is called in; it draws, as a
// hook may, so the batch must stay on the composing thread in batch order.
std::vector<int>* hook_calls = nullptr;
HarmonyResult recordingSearch(Composer& composer, int start_step, int, double duration, const song::AsdrParams&,
                              double, double, int, int) {
  hook_calls->push_back(start_step);
  return HarmonyResult{300.0 + composer.rng.uniformFloat(), duration, 1, 1.0, static_cast<double>(start_step)};
}

TEST(InsertNoteOnPoolTest, ScoringHookKeepsTheBatchOnTheComposingThreadInOrder) {
  ComposeWorld serial = worldWithNotes();
  ComposeWorld pooled = worldWithNotes();
  library::WorkerPool pool(3);
  pooled.composer.pool = &pool;
  std::vector<int> serial_calls;
  std::vector<int> pooled_calls;
  serial.composer.scoring.find_harmony = &recordingSearch;
  pooled.composer.scoring.find_harmony = &recordingSearch;
  const std::vector<InsertionTarget> batch = scatteredBatch(serial, 5);
  hook_calls = &serial_calls;
  insertNote(serial.composer, batch);
  hook_calls = &pooled_calls;
  insertNote(pooled.composer, batch);
  hook_calls = nullptr;
  EXPECT_EQ(pooled_calls, (std::vector<int>{9, 14, 10, 18, 13}));
  EXPECT_EQ(pooled_calls, serial_calls);
  EXPECT_TRUE(sameState(serial.rng, pooled.rng));
  EXPECT_EQ(pooled.state.note_ar, serial.state.note_ar);
}

// A target whose note would sound no step fails before the batch's later
// draws, as it does serially.
TEST(InsertNoteOnPoolTest, FailingTargetStopsAtTheSameDraw) {
  for (const bool on_pool : {false, true}) {
    ComposeWorld w = worldWithNotes();
    library::WorkerPool pool(1);
    if (on_pool) w.composer.pool = &pool;
    // A shortest note of hours makes every sounding length 1 step; an
    // endless base duration overflows it.
    w.song.instruments[0].base_duration = std::numeric_limits<double>::infinity();
    std::vector<InsertionTarget> batch = scatteredBatch(w, 3);
    ComposeWorld expected = w;
    for (InsertionTarget& t : batch) t.parent.duration = std::numeric_limits<double>::infinity();
    (void)expected.rng.randomFloatRange(0.5, 0.9);  // the first target's volume factor
    EXPECT_THROW(insertNote(w.composer, batch), library::ConfigError) << (on_pool ? "pool" : "serial");
    EXPECT_TRUE(sameState(w.rng, expected.rng)) << (on_pool ? "pool" : "serial");
  }
}

}  // namespace
}  // namespace compose
