#include "compose/copy_placement.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compose/editing_fixture.h"
#include "library/errors.h"

namespace compose {

void PrintTo(const TargetCandidate& c, std::ostream* os) {
  *os << "(" << c.step << (c.existing_target ? ", existing)" : ")");
}
void PrintTo(const TrackPair& p, std::ostream* os) {
  *os << "(" << p.source << " -> " << p.target << ")";
}

namespace {

using testing::EditingFixture;

// True when `rng` has made exactly the draws `twin` has made.
bool sameDrawsMade(library::Random& rng, library::Random& twin) {
  return rng.next64() == twin.next64();
}

// What the fatal line shows for a uniform draw among no entries.
std::string emptyDrawPrinted() {
  try {
    library::Random().uniformInt(0);
  } catch (const library::InvalidArgument& e) {
    return e.printed();
  }
  return "the empty draw did not fail";
}

TEST(GetRandomNote, FailsOnAnEmptySongBeforeAnyDraw) {
  EditingFixture fx;
  library::Random twin = fx.rng;
  try {
    getRandomNote(fx.composer);
    FAIL() << "a note was drawn";
  } catch (const NoNoteToDraw& e) {
    // Where nothing catches it, it reads as the empty draw's own failure.
    EXPECT_EQ(e.printed(), emptyDrawPrinted());
  }
  EXPECT_TRUE(sameDrawsMade(fx.rng, twin));
}

TEST(GetRandomNote, DropsStaleEntriesUntilNoneIsLeft) {
  EditingFixture fx;
  for (const int s : {5, 6, 7}) fx.note(s, 0, 440.0);
  for (const int s : {5, 6, 7}) fx.state.note_ar[static_cast<size_t>(s)].remove(0);
  EXPECT_THROW(getRandomNote(fx.composer), NoNoteToDraw);
  EXPECT_EQ(fx.state.total_note_count, 0);
}

TEST(GetRandomNote, ReturnsOnlyLiveNotesWithTheirCurrentIndex) {
  for (std::int64_t seed = 0; seed < 20; ++seed) {
    EditingFixture fx;
    const std::int64_t s[] = {seed};
    fx.rng.init(s);
    for (const int step : {5, 6, 7, 9}) fx.note(step, 0, 440.0);
    fx.state.note_ar[5].remove(0);
    fx.state.note_ar[9].remove(0);
    const RandomNote drawn = getRandomNote(fx.composer);
    EXPECT_TRUE(drawn.position == 6 || drawn.position == 7) << drawn.position;
    EXPECT_EQ(drawn.track, 0);
    ASSERT_LT(drawn.index, fx.state.total_note_count);
    EXPECT_EQ(fx.state.note_collection[static_cast<size_t>(drawn.index)],
              (NoteRef{drawn.position, 0}));
    // Only stale entries were dropped: both live notes are still listed.
    const std::vector<NoteRef> live = fx.liveEntries();
    EXPECT_EQ(std::count(live.begin(), live.end(), NoteRef{6, 0}), 1);
    EXPECT_EQ(std::count(live.begin(), live.end(), NoteRef{7, 0}), 1);
  }
}

TEST(GetRandomNote, DrawsEveryNoteAboutEquallyOften) {
  EditingFixture fx;
  for (const int step : {3, 4, 5, 6}) fx.note(step, 0, 440.0);
  std::map<int, int> counts;
  constexpr int draws = 8000;
  for (int i = 0; i < draws; ++i) ++counts[getRandomNote(fx.composer).position];
  for (const int step : {3, 4, 5, 6}) EXPECT_NEAR(counts[step], draws / 4, draws / 20) << step;
}

TEST(CopyLength, ExtensionsDeepenTheLevelThenAddTopLevelBlocks) {
  EditingFixture fx;  // time_div 2, div_levels 3
  struct Case {
    int extensions;
    int copy_level;
    std::int64_t blocks, block_len, copy_span;
  };
  const Case cases[] = {
      {0, 0, 1, 1, 2},  // a single step still copies two
      {1, 1, 1, 2, 2}, {2, 2, 1, 4, 4}, {3, 3, 1, 8, 8},
      {4, 3, 2, 8, 16}, {5, 3, 3, 8, 24},
  };
  for (const Case& c : cases) {
    const CopyLength length = copyLengthOf(fx.song.values, c.extensions);
    EXPECT_EQ(length.copy_level, c.copy_level) << c.extensions;
    EXPECT_EQ(length.blocks, c.blocks) << c.extensions;
    EXPECT_EQ(length.block_len, c.block_len) << c.extensions;
    EXPECT_EQ(length.copy_span, c.copy_span) << c.extensions;
  }
}

TEST(CopyLength, WithoutExtensionOneDrawGivesTheShortestCopy) {
  EditingFixture fx;
  fx.song.values.extend_prob = 0.0;
  library::Random twin;
  const CopyLength length = copyLength(fx.song.values, fx.rng);
  twin.uniformFloat();
  EXPECT_TRUE(sameDrawsMade(fx.rng, twin));
  EXPECT_EQ(length.copy_level, 0);
  EXPECT_EQ(length.copy_span, 2);
}

TEST(ChooseSwap, TradesOnlyWholeMeasuresBetweenTwoInstruments) {
  struct Case {
    const char* name;
    int instrument_count;
    double change;
    int copy_level;
    int swap1, swap2;
  };
  const Case cases[] = {
      {"single instrument", 1, 1.0, 3, -1, -1},
      {"below the top level", 2, 1.0, 2, -1, -1},
      {"no change wanted", 2, 0.0, 3, -1, -1},
      {"trade", 2, 1.0, 3, 1, 0},  // only instrument 1 has tracks here
  };
  for (const Case& c : cases) {
    song::SongValues values = testing::editingTestValues();
    values.instrument_count = c.instrument_count;
    values.instrument_change_prob = c.change;
    EditingFixture fx(values);
    std::vector<std::vector<int>> tracks_by_inst(static_cast<size_t>(c.instrument_count));
    tracks_by_inst.back().push_back(to_track(c.instrument_count - 1, 0));
    const InstSwap swap = chooseSwap(fx.song.values, fx.rng, c.copy_level, tracks_by_inst);
    EXPECT_EQ(swap.swap1, c.swap1) << c.name;
    EXPECT_EQ(swap.swap2, c.swap2) << c.name;
    if (c.swap1 < 0) {
      // The u draw is made; nothing else is drawn.
      library::Random twin;
      twin.uniformFloat();
      EXPECT_TRUE(sameDrawsMade(fx.rng, twin)) << c.name;
    }
  }
}

TEST(InstSwap, MapsTheTwoInstrumentsOntoEachOther) {
  const InstSwap swap{2, 0};
  EXPECT_EQ(swap.getInstOut(2), 0);
  EXPECT_EQ(swap.getInstOut(0), 2);
  EXPECT_EQ(swap.getInstOut(1), 1);
  EXPECT_EQ(InstSwap{}.getInstOut(1), 1);
}

HeadScoring testHead(double melody_bonus) {
  HeadScoring head;
  head.inst = 0;
  head.frequency = 440.0;
  head.duration = 0.5;
  head.asdr_params = testing::test_asdr;
  head.freq_threshold = 5.5;
  head.melody_bonus = melody_bonus;
  head.sound_steps = 9;
  return head;
}

TEST(TargetCandidates, BelowTheTopLevelOnlyStepsWithATargetNoteQualify) {
  EditingFixture fx;
  for (const int s : {15, 17, 14, 19, 20}) fx.note(s, 0, 440.0);
  fx.note(18, 1000, 440.0);  // another instrument
  const CopyLength length = copyLengthOf(fx.song.values, 0);  // level 0: m = 3 blocks of 1 step
  const std::vector<TargetCandidate> expected = {{15, true}, {17, true}, {14, true}, {19, true}};
  EXPECT_EQ(targetCandidates(fx.composer, 16, length, 0, testHead(1.0)), expected);
}

TEST(TargetCandidates, AtTheTopLevelStepsWhereTheHeadFitsQualifyNearestFirst) {
  EditingFixture fx;
  const CopyLength length = copyLengthOf(fx.song.values, 3);  // 8 steps, m = 8 blocks
  // Offsets -1, 1, -2, 2, ... blocks of 8 from step 32; steps before 0 and
  // from 88 on (where the copy would reach the end) are left out.
  const std::vector<TargetCandidate> expected = {{24, false}, {40, false}, {16, false},
                                                 {48, false}, {8, false},  {56, false},
                                                 {0, false},  {64, false}, {72, false},
                                                 {80, false}};
  EXPECT_EQ(targetCandidates(fx.composer, 32, length, 0, testHead(1.0)), expected);
}

TEST(TargetCandidates, AtTheTopLevelANegativeScoreExcludesAStepWithoutATargetNote) {
  song::SongValues values = testing::editingTestValues();
  values.dis_value = -300.0;
  EditingFixture fx(values);
  // Sounds dissonant with 440 Hz. The head's envelope is 0 on its own first
  // step, so only sound after a target step lowers its score.
  for (int s = 41; s <= 47; ++s) fx.sound(s, 1000, 450.0, 1.0);
  fx.state.note_ar[72].add(1, NoteRecord{300.0, 0.5, 1.0});  // a target note
  for (int s = 74; s <= 79; ++s) fx.sound(s, 1000, 450.0, 1.0);
  const CopyLength length = copyLengthOf(fx.song.values, 3);
  // 40 scores below 0; 72 scores below 0 too but holds a target note.
  const std::vector<TargetCandidate> expected = {{24, false}, {16, false}, {48, false},
                                                 {8, false},  {56, false}, {0, false},
                                                 {64, false}, {72, true},  {80, false}};
  EXPECT_EQ(targetCandidates(fx.composer, 32, length, 0, testHead(0.0)), expected);
}

TEST(NearIndex, SquaresTheDrawScaledByTheRootOfTheCount) {
  struct Case {
    double u;
    int count;
    int index;
  };
  const Case cases[] = {
      {0.0, 2, 0}, {0.7071, 2, 0}, {0.7072, 2, 1}, {0.99, 2, 1},
      {0.49, 4, 0}, {0.5, 4, 1}, {0.75, 4, 2}, {0.99, 4, 3},
      {0.99, 1, 0},
      {1.0, 2, 1},  // the top of the range stays inside the list
  };
  for (const Case& c : cases) EXPECT_EQ(nearIndex(c.u, c.count), c.index) << c.u << " " << c.count;
}

TEST(NearIndex, OfTwoCandidatesTheFirstIsChosenWithProbabilityOneOverRootTwo) {
  library::Random rng;
  constexpr int draws = 100000;
  int first = 0;
  for (int i = 0; i < draws; ++i)
    if (nearIndex(rng.uniformFloat(), 2) == 0) ++first;
  EXPECT_NEAR(static_cast<double>(first) / draws, 1.0 / std::sqrt(2.0), 0.005);
}

TEST(TrimToArray, KeepsARunOfOneToFiveThatNeverHoldsTheLastOfALongerList) {
  library::Random rng;
  const std::vector<int> tracks = {6, 5, 4, 3, 2, 1, 0};
  std::set<std::pair<int, int>> windows;  // (length, start)
  for (int i = 0; i < 5000; ++i) {
    const std::vector<int> run = trimToArray(rng, tracks);
    ASSERT_GE(run.size(), 1u);
    ASSERT_LE(run.size(), 5u);
    const auto start = std::search(tracks.begin(), tracks.end(), run.begin(), run.end());
    ASSERT_NE(start, tracks.end()) << "not a run of the list";
    EXPECT_EQ(std::find(run.begin(), run.end(), 0), run.end()) << "holds the last track";
    windows.insert({static_cast<int>(run.size()), static_cast<int>(start - tracks.begin())});
  }
  // Every run length, and for length 3 every start 0 .. 3, occurs.
  std::set<std::pair<int, int>> expected;
  for (int k = 1; k <= 5; ++k)
    for (int s = 0; s < 7 - k; ++s) expected.insert({k, s});
  EXPECT_EQ(windows, expected);
}

TEST(TrimToArray, AShortListIsKeptWholeAfterOneDraw) {
  for (const std::vector<int>& tracks : {std::vector<int>{}, std::vector<int>{3}}) {
    library::Random rng;
    library::Random twin;
    EXPECT_EQ(trimToArray(rng, tracks), tracks);
    twin.uniformInt(5);
    EXPECT_TRUE(sameDrawsMade(rng, twin));
  }
  library::Random rng;
  const std::vector<int> five = {1, 2, 3, 4, 5};
  bool whole_seen = false;
  for (int i = 0; i < 200; ++i) whole_seen |= trimToArray(rng, five) == five;
  EXPECT_TRUE(whole_seen);
}

TEST(MakePairArray, MapsVoicesAndPutsTheHeadFirst) {
  const std::vector<std::vector<int>> trimmed = {{2, 0}, {1001}};
  const std::vector<TrackPair> expected = {{0, 1003}, {2, 1002}, {1001, 1}};
  EXPECT_EQ(makePairArray(trimmed, InstSwap{0, 1}, 0, 1003), expected);

  // Without a swap every track keeps its own number; the last pair of the
  // head track is the one moved.
  const std::vector<std::vector<int>> repeated = {{0, 1, 2, 1}, {}};
  const std::vector<TrackPair> unswapped = {{1, 5}, {1, 1}, {2, 2}, {0, 0}};
  EXPECT_EQ(makePairArray(repeated, InstSwap{}, 1, 5), unswapped);
}

TEST(FindNoteCopy, FailsOnAnEmptySong) {
  EditingFixture fx;
  EXPECT_THROW(findNoteCopy(fx.composer, 3, 100), NoNoteToDraw);
}

TEST(FindNoteCopy, AtTheCapNothingIsDrawnOrCopied) {
  EditingFixture fx;
  fx.note(8, 0, 440.0);
  fx.note(9, 0, 660.0);
  library::Random twin = fx.rng;
  const auto before = fx.state.note_ar;
  findNoteCopy(fx.composer, 5, 2);
  EXPECT_EQ(fx.state.note_ar, before);
  EXPECT_TRUE(sameDrawsMade(fx.rng, twin));
}

// Two notes on neighbouring steps and copies one step long: whichever note
// is drawn, its neighbour is the only target, and the one attempt uses up
// the budget. From step 8 the copy lands on the note of step 9 and carries
// that note, transposed by 660/440, on to step 10; from step 9 nothing is
// left to carry.
TEST(FindNoteCopy, OneAttemptMakesItsDrawsInOrderAndCopiesOntoTheNeighbour) {
  for (std::int64_t seed = 0; seed < 6; ++seed) {
    EditingFixture fx;
    fx.song.values.extend_prob = 0.0;
    const std::int64_t s[] = {seed};
    fx.rng.init(s);
    fx.note(8, 0, 440.0);
    fx.note(9, 0, 660.0);
    library::Random twin = fx.rng;
    findNoteCopy(fx.composer, 1, 100);

    twin.uniformFloat();                             // copy length: no extension
    const NoteRef source = fx.state.note_collection[static_cast<size_t>(twin.uniformInt(2))];
    twin.uniformInt(1);                              // the head among one track
    twin.uniformFloat();                             // instrument change
    twin.uniformFloat();                             // the target among one
    twin.uniformInt(1);                              // the target note among one
    twin.uniformInt(5);                              // trimming, instrument 0
    twin.uniformInt(5);                              // trimming, instrument 1
    EXPECT_TRUE(sameDrawsMade(fx.rng, twin)) << seed;

    if (source.first == 8) {
      ASSERT_TRUE(fx.hasNote(10, 0)) << seed;
      EXPECT_DOUBLE_EQ(fx.state.note_ar[10].find(0).frequency, 990.0);
      EXPECT_EQ(fx.state.total_note_count, 3);
    } else {
      EXPECT_EQ(fx.state.total_note_count, 2) << seed;
    }
  }
}

}  // namespace
}  // namespace compose
