#include "compose/copying.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "compose/editing_fixture.h"
#include "library/errors.h"

namespace compose {
namespace {

using testing::EditingFixture;

TEST(CheckCopyLevel, RootSpacingIsOneLevelBelowTheLengthUpToAMeasure) {
  EditingFixture fx;  // time_div 2, div_levels 3, measure_steps 8
  struct Case {
    int len;
    int level;
  };
  const Case cases[] = {
      {2, 0}, {3, 0}, {4, 1}, {6, 0}, {7, 0}, {8, 2},
      // Longer than a measure: the top level, whatever the length divides by.
      {9, 3}, {12, 3}, {16, 3}, {24, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(checkCopyLevel(fx.song.values, c.len), c.level) << c.len;
}

TEST(ScoredLength, ClampsWithoutChangingWhatIsJudged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double steps;
    int expected;
  };
  const Case cases[] = {{5.0, 5}, {0.0, 0}, {96.0, 96}, {97.0, 96}, {1e300, 96},
                        {-1.0, -1}, {-7.0, -1}, {nan, -1}};
  for (const Case& c : cases) EXPECT_EQ(scoredLength(c.steps, 96), c.expected) << c.steps;
}

// Roots lie i * i * step after the start. Every source step holds a note
// and the target start is odd, so every root pair has an odd step on one
// side: no visit descends, and the copied notes show exactly the roots.
TEST(CopyNotes, RootsLieAtTheSquareOfTheirNumberTimesTheStep) {
  struct Case {
    int len;
    std::vector<int> offsets;
  };
  const Case cases[] = {
      {2, {0, 1}},
      {8, {0, 4}},
      {6, {0, 1, 4, 9, 16, 25}},
      {16, {0, 8}},
      {24, {0, 8, 32}},
  };
  constexpr int source_start = 0;
  constexpr int target_start = 49;
  for (const Case& c : cases) {
    EditingFixture fx;
    for (int s = 0; s < 48; ++s) fx.note(s, 0, 440.0);
    const TrackPair pairs[] = {{0, 0}};
    const CopyOutcome outcome = copyNotes(fx.composer, source_start, target_start, c.len, pairs);

    std::vector<int> expected;
    for (const int offset : c.offsets) expected.push_back(target_start + offset);
    EXPECT_EQ(fx.stepsWithNote(0, target_start), expected) << "length " << c.len;
    EXPECT_EQ(outcome.notes_added, static_cast<int>(expected.size()));
    EXPECT_FALSE(outcome.collection_full);
  }
}

TEST(CopyNotes, ATopLevelRootDescendsOnlyForward) {
  EditingFixture fx;
  for (const int s : {4, 8, 10, 12, 14}) fx.note(s, 0, 440.0);
  const TrackPair pairs[] = {{0, 0}};
  copyNotes(fx.composer, 8, 40, 2, pairs);
  // 8 -> 40, then 12 -> 44 one half measure on; below the top level both
  // finer steps: 14 -> 46 and 10 -> 42. The step before the root (4 -> 36)
  // is never visited.
  EXPECT_EQ(fx.stepsWithNote(0, 32), (std::vector<int>{40, 42, 44, 46}));
}

TEST(CopyNotes, AVisitThatAddsNothingDoesNotDescend) {
  struct Case {
    const char* name;
    bool crowd_target;     // two notes of the same frequency already on the target step
    double melody_factor;  // 0: nothing sounds at the target, so nothing scores above 0
  };
  const Case cases[] = {{"duplicate guard", true, 1.0}, {"no positive score", false, 0.0}};
  for (const Case& c : cases) {
    song::SongValues values = testing::editingTestValues();
    values.melody_factor = c.melody_factor;
    EditingFixture fx(values);
    fx.note(8, 0, 440.0);
    fx.note(12, 0, 440.0);
    if (c.crowd_target) {
      fx.note(40, 1000, 440.0);
      fx.note(40, 1000, 440.0);
    }
    const TrackPair pairs[] = {{0, 0}};
    const CopyOutcome outcome = copyNotes(fx.composer, 8, 40, 2, pairs);
    EXPECT_EQ(outcome.notes_added, 0) << c.name;
    EXPECT_EQ(fx.stepsWithNote(0, 32), std::vector<int>{}) << c.name;
  }
}

TEST(CopyNotes, TransposesAndScalesOntoTheNoteAtTheTargetHead) {
  EditingFixture fx;
  fx.note(8, 0, 440.0, 0.5, 0.5);
  fx.note(12, 0, 600.0, 0.25, 0.4);
  fx.note(40, 0, 880.0, 0.25, 1.0);  // twice the frequency and volume, half the duration
  const TrackPair pairs[] = {{0, 0}};
  copyNotes(fx.composer, 8, 40, 8, pairs);

  // The head's target track is taken, so the head is not added again; the
  // second root's note is doubled (1200 Hz, folded back to 600 Hz), halved
  // in duration and doubled in volume.
  EXPECT_EQ(fx.state.note_ar[40].cardinal(), 1);
  ASSERT_TRUE(fx.hasNote(44, 0));
  EXPECT_EQ(fx.state.note_ar[44].find(0), (NoteRecord{600.0, 0.125, 0.8}));
}

TEST(CopyNotes, FoldsIntoTheRangeOfTheTargetInstrument) {
  EditingFixture fx;
  fx.note(8, 0, 880.0);
  const TrackPair pairs[] = {{0, 1000}};  // instrument 1 plays 200 .. 300 Hz
  copyNotes(fx.composer, 8, 40, 2, pairs);
  ASSERT_TRUE(fx.hasNote(40, 1000));
  EXPECT_EQ(fx.state.note_ar[40].find(1000).frequency, 220.0);
  EXPECT_FALSE(fx.hasNote(40, 0));
}

TEST(CopyNotes, TwoPairsOntoOneTrackBothLand) {
  EditingFixture fx;
  fx.note(8, 0, 440.0);
  fx.note(8, 1, 660.0);
  const TrackPair pairs[] = {{0, 0}, {1, 0}};
  copyNotes(fx.composer, 8, 40, 2, pairs);
  ASSERT_EQ(fx.state.note_ar[40].cardinal(), 2);
  EXPECT_EQ(fx.state.note_ar[40].find(0).frequency, 440.0);
  EXPECT_EQ(fx.state.note_ar[40].find(1).frequency, 660.0);  // the next free voice
}

TEST(CopyNotes, AFullCollectionStopsTheCopyAndKeepsWhatWasAdded) {
  song::SongValues values = testing::editingTestValues();
  values.note_cap = 5;  // room for 6 notes
  EditingFixture fx(values);
  for (const int s : {8, 10, 12, 14}) fx.note(s, 0, 440.0);
  const TrackPair pairs[] = {{0, 0}};
  const CopyOutcome outcome = copyNotes(fx.composer, 8, 40, 2, pairs);

  // The walk adds 40 and 44 and is refused at 46; 42 is never tried.
  EXPECT_TRUE(outcome.collection_full);
  EXPECT_EQ(outcome.notes_added, 2);
  EXPECT_EQ(fx.stepsWithNote(0, 32), (std::vector<int>{40, 44}));
  EXPECT_EQ(fx.state.total_note_count, 6);
  EXPECT_EQ(fx.liveEntries().back(), (NoteRef{44, 0}));
}

TEST(CopyNotes, TheHeadNoteMustExist) {
  EditingFixture fx;
  const TrackPair pairs[] = {{0, 0}};
  EXPECT_THROW(copyNotes(fx.composer, 8, 40, 2, pairs), library::NotFound);
  EXPECT_THROW(copyNotes(fx.composer, 96, 40, 2, pairs), library::InvalidArgument);
}

}  // namespace
}  // namespace compose
