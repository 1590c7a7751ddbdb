#include "compose/cycles.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "compose/compose_fixture.h"
#include "compose/copy_placement.h"
#include "compose/harmony.h"
#include "compose/note_queue.h"
#include "compose/seeding.h"
#include "compose/sound_map.h"
#include "library/errors.h"
#include "library/log.h"

namespace compose {
namespace {

using testing::ComposeWorld;
using testing::sameState;

std::vector<std::string> compose(ComposeWorld& w) {
  std::ostringstream out;
  library::Log log(out);
  doComposeCycles(w.composer, log);
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ComposeCyclesTest, ProgressLineEveryIncrementOfCycles) {
  struct Case {
    int cycles, increment, first, last;
  };
  for (const Case c : {Case{100, 10, 10, 100}, Case{250, 30, 30, 240}, Case{5, 10, 0, -1}}) {
    song::Song song = testing::smallSong();
    song.values.compose_cycles = c.cycles;
    song.values.cycle_counter_increment = c.increment;
    song.values.seed_cycles = 0;  // nothing is ever seeded, so nothing grows
    ComposeWorld w(song);
    std::vector<std::string> expected;
    for (int n = c.first; n > 0 && n <= c.last; n += c.increment)
      expected.push_back("cycle " + std::to_string(n) + " done; 0 notes");
    EXPECT_EQ(compose(w), expected) << c.cycles << " cycles";
  }
}

TEST(ComposeCyclesTest, ProgressLineCountsTheNotesAtTheEndOfItsCycle) {
  song::Song song = testing::smallSong();
  song.values.compose_cycles = 10;
  ComposeWorld w(song);
  const std::vector<std::string> lines = compose(w);
  ASSERT_GT(w.state.total_note_count, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"cycle 10 done; " +
                                             std::to_string(w.state.total_note_count) + " notes"}));
}

TEST(ComposeCyclesTest, CyclesAtTheNoteCapDoNothingAndPrintNothing) {
  song::Song song = testing::smallSong();
  song.values.note_cap = 1;
  song.values.compose_cycles = 20;
  song.values.seed_cycles = 5;
  song.values.seeds_per_cycle = 1;
  song::Song one_cycle = song;
  one_cycle.values.compose_cycles = 1;

  ComposeWorld w(song);
  EXPECT_TRUE(compose(w).empty());
  ComposeWorld first_only(one_cycle);
  compose(first_only);
  // The first cycle reaches the cap; the nineteen after it draw nothing.
  EXPECT_GE(w.state.total_note_count, 1);
  EXPECT_EQ(w.state.note_ar, first_only.state.note_ar);
  EXPECT_TRUE(sameState(w.rng, first_only.rng));
}

TEST(ComposeCyclesTest, CapReachedBeforeTheFirstCycleSkipsEverything) {
  song::Song song = testing::smallSong();
  song.values.note_cap = 0;
  song.values.compose_cycles = 10;
  ComposeWorld w(song);
  const library::Random before = w.rng;
  EXPECT_TRUE(compose(w).empty());
  EXPECT_EQ(w.state.total_note_count, 0);
  EXPECT_TRUE(sameState(w.rng, before));
}

// A song that is never seeded holds no note: each cycle's copy step finds
// nothing to copy from and ends, and the cycle goes on to its end.
TEST(ComposeCyclesTest, CopyStepOfAnEmptySongEndsQuietlyAndTheCycleGoesOn) {
  song::Song song = testing::smallSong();
  song.values.compose_cycles = 3;
  song.values.seed_cycles = 0;
  ComposeWorld w(song);
  library::Random expected = w.rng;
  for (int cycle = 0; cycle < 3; ++cycle) {
    expected.uniformFloat();  // insertion: one pass over the empty queue
    expected.uniformFloat();  // copying: the copy length; no note is drawn
  }
  std::vector<int> cycles_ended;
  std::ostringstream out;
  library::Log log(out);
  doComposeCycles(w.composer, log, [&](int cycle) { cycles_ended.push_back(cycle); });
  EXPECT_EQ(cycles_ended, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(w.state.total_note_count, 0);
  EXPECT_TRUE(sameState(w.rng, expected));
}

// Stands in for the harmony scorer with one that fails as a fault inside
// it would.
ScorePair faultyScorer(const Composer&, double, int, int, double, const song::AsdrParams&, double,
                       double, int) {
  throw library::InvalidArgument("scorer fault");
}

// Only a song without notes ends the copy step quietly: an invalid-argument
// failure of any other kind raised while copying ends the composition.
TEST(ComposeCyclesTest, AnyOtherFailureInsideCopyingEndsTheComposition) {
  song::Song song = testing::smallSong();
  // Removal, the other caller of the scorer in a cycle, never runs: every
  // cycle seeds. Insertion searches frequencies without it.
  song.values.seed_cycles = song.values.compose_cycles;
  song.values.extend_prob = 0.4;
  ComposeWorld w(song);
  w.composer.scoring.calc_score = &faultyScorer;
  std::ostringstream out;
  library::Log log(out);
  try {
    doComposeCycles(w.composer, log);
    FAIL() << "the composition ended normally";
  } catch (const NoNoteToDraw&) {
    FAIL() << "the song was taken for empty";
  } catch (const library::InvalidArgument& e) {
    EXPECT_EQ(e.message(), "scorer fault");
  }
  // The song had notes to copy from when the fault came.
  EXPECT_GT(w.state.total_note_count, 0);
}

TEST(InsertNotesTest, EmptyQueueEndsTheStepAfterOneDraw) {
  ComposeWorld w;
  library::Random expected = w.rng;
  expected.uniformFloat();
  insertNotes(w.composer, 5, 100);
  EXPECT_EQ(w.state.total_note_count, 0);
  EXPECT_TRUE(sameState(w.rng, expected));
}

TEST(InsertNotesTest, UnfinishedBatchIsDropped) {
  ComposeWorld w;  // addition tries 3
  w.state.note_ar[8].add(0, NoteRecord{440.0, 0.5, 1.0});
  for (int p : {9, 10}) q_add(w.state, InsertionTarget{0, p, ParentNote{0.5, 1.0, 3, 0, 8}});
  library::Random expected = w.rng;
  for (int k = 0; k < 3; ++k) expected.uniformFloat();  // two takes, then the empty pass
  insertNotes(w.composer, 5, 100);
  EXPECT_EQ(w.state.total_note_count, 0);
  EXPECT_TRUE(w.state.note_q.empty());
  EXPECT_TRUE(sameState(w.rng, expected));
}

TEST(InsertNotesTest, SeededNotesCountTowardTheCap) {
  ComposeWorld w;
  seed(w.composer, 1);
  ASSERT_EQ(w.state.total_note_count, 1);
  insertNotes(w.composer, 50, 3);
  EXPECT_EQ(w.state.total_note_count, 3);
  EXPECT_FALSE(w.state.note_q.empty());  // stopped by the cap, not by the queue
}

TEST(InsertNotesTest, EachStepAddsAtMostOneNote) {
  ComposeWorld w;
  seed(w.composer, 2);
  const int seeded = w.state.total_note_count;
  insertNotes(w.composer, 4, 1000);
  // Four batches add at most four notes.
  EXPECT_GT(w.state.total_note_count, seeded);
  EXPECT_LE(w.state.total_note_count, seeded + 4);
}

// A longer song of three instruments over many cycles.
song::Song fullSong() {
  song::Song song = testing::smallSong();
  song::SongValues& v = song.values;
  v.song_steps = 256;
  v.instrument_count = 3;
  v.compose_cycles = 20;
  v.insert_count = 12;
  v.note_cap = 400;
  v.insert_cap_per_cycle = 11;
  v.cycle_note_cap = 21;
  v.seed_cycles = 5;
  v.seeds_per_cycle = 2;
  v.note_delay = 0.2;
  v.q_skip = 0.1;
  v.cycle_counter_increment = 10;
  song.instruments.assign(3, testing::plainInstrument());
  song.instruments[1].min_note_freq = 60.0;
  song.instruments[1].max_note_freq = 400.0;
  song.instruments[2].base_duration = 1.0;
  song.instruments[2].asdr_params = song::AsdrParams{0.01, 2.0, 20.0};
  return song;
}

TEST(ComposeCyclesTest, SameSeedComposesTheSameSong) {
  ComposeWorld a(fullSong());
  ComposeWorld b(fullSong());
  const std::vector<std::string> log_a = compose(a);
  const std::vector<std::string> log_b = compose(b);
  EXPECT_GT(a.state.total_note_count, 2 * fullSong().values.seed_cycles);
  EXPECT_EQ(a.state.total_note_count, b.state.total_note_count);
  EXPECT_EQ(a.state.note_ar, b.state.note_ar);
  EXPECT_EQ(log_a, log_b);
  ASSERT_EQ(log_a.size(), 2u);
  EXPECT_EQ(log_a[1], "cycle 20 done; " + std::to_string(a.state.total_note_count) + " notes");

  // Every note of the song is in the collection exactly once.
  int in_map = 0;
  for (const auto& step : a.state.note_ar) in_map += step.cardinal();
  EXPECT_EQ(in_map, a.state.total_note_count);
  for (int k = 0; k < a.state.total_note_count; ++k) {
    const NoteRef ref = a.state.note_collection[static_cast<size_t>(k)];
    EXPECT_TRUE(a.state.note_ar[static_cast<size_t>(ref.first)].mem(ref.second));
  }
}

TEST(ComposeCyclesTest, AnotherSeedComposesAnotherSong) {
  ComposeWorld a(fullSong());
  ComposeWorld b(fullSong());
  const std::int64_t words[] = {7};
  b.rng.init(words);
  compose(a);
  compose(b);
  EXPECT_NE(a.state.note_ar, b.state.note_ar);
}

}  // namespace
}  // namespace compose
