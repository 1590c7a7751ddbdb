/*
 * Tests the removal steps of composition on EditingFixture, whose note and sound helpers lay notes
 * and sounds and whose liveEntries lists the note collection. deleteNote must undo exactly what
 * adding a note laid, clear a fixed window on one track only, and find its note even from a stale
 * index. deleteWorst, rateCandidate and removeNotes are checked on the notes they leave and the
 * scores they give. expectCollectionMatchesNotes checks that the collection and note_ar still
 * agree.
 */
#include "compose/removal.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "compose/editing_fixture.h"
#include "library/errors.h"

namespace compose {
namespace {

using testing::EditingFixture;

// The sounding length of an undivided note of the test instruments:
// (0.05 s rise + 0.5 s + 20 / 40 s release) / 0.125 s per step.
constexpr double base_sound_len = 8.4;  // steps

// Every live entry names a note of note_ar, once, and every note is listed.
void expectCollectionMatchesNotes(const EditingFixture& fx) {
  // Deletion reorders the live entries, so they are sorted before the comparison; the notes are
  // gathered step by step, so a duplicate or missing entry shows as a mismatch.
  std::vector<NoteRef> listed = fx.liveEntries();
  std::vector<NoteRef> notes;
  for (int s = 0; s < fx.song.values.song_steps; ++s)
    for (const auto& [track, note] : fx.state.note_ar[static_cast<size_t>(s)])
      notes.push_back(NoteRef{s, track});
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, notes);
}

TEST(DeleteNote, UndoesWhatAddNoteLaidForAnUndividedNote) {
  song::SongValues values = testing::editingTestValues();
  values.note_linger = 0.375;  // 3 steps of lead-in and linger
  // Near the start the window begins before step 0; near the end it runs
  // past the last step.
  for (const int position : {1, 40, 94}) {
    // The two track-1000 notes give the window neighbouring notes and sound that deletion must
    // leave alone, and the snapshot is taken after them.
    EditingFixture fx(values);
    fx.note(position, 1000, 250.0);
    fx.note(position + 1, 1000, 250.0);
    const auto note_ar = fx.state.note_ar;
    const auto sound_ar = fx.state.sound_ar;
    const std::vector<NoteRef> listed = fx.liveEntries();

    fx.note(position, 0, 440.0, 0.5, 0.7);
    // After three notes, total_note_count - 1 is 2, the index of the note just added.
    deleteNote(fx.composer, position, 0, fx.state.total_note_count - 1, base_sound_len);
    EXPECT_EQ(fx.state.note_ar, note_ar) << position;
    EXPECT_EQ(fx.state.sound_ar, sound_ar) << position;
    EXPECT_EQ(fx.liveEntries(), listed) << position;
  }
}

TEST(DeleteNote, ClearsTheUndividedWindowOfTheTrackOnly) {
  EditingFixture fx;
  fx.note(20, 0, 440.0, 0.125);  // lays 6 steps, 20 .. 25
  fx.sound(27, 0, 330.0, 0.5);
  fx.sound(29, 0, 330.0, 0.5);
  fx.sound(27, 1, 330.0, 0.5);
  // Clearing goes by the undivided length, 8.4 steps rounded up to 9, not by the 6 steps this note
  // laid, so the track-0 sound at 27 goes too while step 29 and track 1 stay.
  deleteNote(fx.composer, 20, 0, 0, base_sound_len);  // clears 9 steps, 20 .. 28
  for (int s = 20; s <= 28; ++s) EXPECT_FALSE(fx.state.sound_ar[static_cast<size_t>(s)].mem(0)) << s;
  EXPECT_TRUE(fx.state.sound_ar[29].mem(0));
  EXPECT_TRUE(fx.state.sound_ar[27].mem(1));
  EXPECT_EQ(fx.state.total_note_count, 0);
}

TEST(DeleteNote, AStaleIndexRemovesTheEntryThatNamesTheNote) {
  EditingFixture fx;
  for (const int s : {5, 6, 7}) fx.note(s, 0, 440.0);  // entries [5, 6, 7]
  // Deleting index 0 moves the last entry, step 7, into the freed slot.
  deleteNote(fx.composer, 5, 0, 0, base_sound_len);    // entries [7, 6]
  EXPECT_EQ(fx.liveEntries(), (std::vector<NoteRef>{{7, 0}, {6, 0}}));
  // Drawn at index 2 before the first deletion moved it to index 0.
  deleteNote(fx.composer, 7, 0, 2, base_sound_len);
  EXPECT_EQ(fx.liveEntries(), (std::vector<NoteRef>{{6, 0}}));
  expectCollectionMatchesNotes(fx);
}

// Notes on steps 10 .. 14 of track 0, listed at indices 0 .. 4.
struct FiveNotes : EditingFixture {
  FiveNotes() {
    for (int s = 10; s <= 14; ++s) note(s, 0, 440.0);
  }
  // note_number is step - 10, the index at which the constructor listed the note.
  RemovalCandidate candidate(double score, int step) const {
    return RemovalCandidate{score, step, 0, step - 10, base_sound_len};
  }
};

TEST(DeleteWorst, DeletesEveryCandidateAtOrBelowZeroAndAtLeastTheLowest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<std::pair<double, int>> candidates;  // (score, step)
    std::vector<int> remaining;
  };
  // In "all positive" nothing is at or below zero, so only the lowest, score 1 at step 11, goes;
  // in "drawn twice" step 10 is offered twice yet deleted once; a NaN score counts as lowest, so
  // step 10 goes and step 11 stays.
  const Case cases[] = {
      {"all positive", {{3, 10}, {1, 11}, {2, 12}, {5, 13}, {4, 14}}, {10, 12, 13, 14}},
      {"three of five", {{3, 10}, {-1, 11}, {0, 12}, {5, 13}, {-2, 14}}, {10, 13}},
      {"drawn twice", {{-1, 10}, {-2, 10}, {4, 11}}, {11, 12, 13, 14}},
      {"not a number is lowest", {{2, 11}, {nan, 10}}, {11, 12, 13, 14}},
  };
  for (const Case& c : cases) {
    FiveNotes fx;
    std::vector<RemovalCandidate> candidates;
    for (const auto& [score, step] : c.candidates) candidates.push_back(fx.candidate(score, step));
    deleteWorst(fx.composer, candidates);
    EXPECT_EQ(fx.stepsWithNote(0), c.remaining) << c.name;
    expectCollectionMatchesNotes(fx);
  }
}

// Each counted child adds 10 before the division by 1 + inv_multiple_note_penalty: step 8 counts
// itself, 16 counts twice, step 0 never counts, and notes on another track don't count, giving
// child counts 1 to 4.
TEST(RateCandidate, EachChildStepHoldingTheTrackAddsChildValue) {
  struct Case {
    const char* name;
    std::vector<int> child_steps;  // track 0 notes put on these steps
    int child_track;
    int child_count;
  };
  // The children of step 8 are 12, 0, 16, 0, 16, 8.
  const Case cases[] = {
      {"itself only", {}, 0, 1},      {"one at 12", {12}, 0, 2},
      {"16 counts twice", {16}, 0, 3}, {"12 and 16", {12, 16}, 0, 4},
      {"step 0 never counts", {0}, 0, 1}, {"another track", {12, 16}, 1, 1},
  };
  // Unisons with its own sound give the note a harmony part of its own.
  song::SongValues values = testing::editingTestValues();
  values.note_repeat_weight = 50.0;
  double net = 0.0;
  for (const Case& c : cases) {
    EditingFixture fx(values);
    fx.note(8, 0, 440.0);
    // Child notes without sound, so the harmony part stays the same.
    for (const int s : c.child_steps)
      fx.state.note_ar[static_cast<size_t>(s)].add(c.child_track, NoteRecord{440.0, 0.5, 1.0});
    const RemovalCandidate rated = rateCandidate(fx.composer, RandomNote{8, 0, 0});
    const double crowding = 1.0 + fx.song.values.inv_multiple_note_penalty;
    // net, the rating times crowding less one child value, comes from the first case, which must
    // stay the one without child notes, and is reused by every later case.
    if (c.child_steps.empty()) net = rated.score * crowding - 10.0;
    EXPECT_DOUBLE_EQ(rated.score, (net + c.child_count * 10.0) / crowding) << c.name;
    EXPECT_EQ(rated.position, 8);
    EXPECT_EQ(rated.track, 0);
  }
  // A nonzero net shows that the rating holds more than child values, so the formula is checked
  // with a real remainder.
  EXPECT_NE(net, 0.0);
}

TEST(RateCandidate, ANoteOnStepZeroDoesNotCountItself) {
  auto rate = [](int step) {
    EditingFixture fx;
    fx.note(step, 0, 440.0);
    return rateCandidate(fx.composer, RandomNote{step, 0, 0}).score;
  };
  const double crowding = 1.0 + testing::editingTestValues().inv_multiple_note_penalty;
  // Step 8 counts itself as a child and step 0 doesn't, so the ratings differ by one child value
  // of 10 over the crowding divisor.
  EXPECT_DOUBLE_EQ(rate(8) - rate(0), 10.0 / crowding);
}

TEST(RateCandidate, ACrowdedStepDividesTheRating) {
  song::SongValues values = testing::editingTestValues();
  values.note_repeat_weight = 50.0;
  EditingFixture alone(values);
  alone.note(8, 0, 440.0);
  EditingFixture crowded(values);
  crowded.note(8, 0, 440.0);
  crowded.state.note_ar[8].add(1000, NoteRecord{250.0, 0.5, 1.0});  // no sound
  const double penalty = alone.song.values.inv_multiple_note_penalty;
  const double alone_score = rateCandidate(alone.composer, RandomNote{8, 0, 0}).score;
  const double crowded_score = rateCandidate(crowded.composer, RandomNote{8, 0, 0}).score;
  // The divisor is the number of notes on the step plus the penalty: 1 + penalty alone, 2 +
  // penalty with the silent track-1000 note.
  EXPECT_DOUBLE_EQ(crowded_score * (2.0 + penalty), alone_score * (1.0 + penalty));
}

TEST(RateCandidate, TheClearedLengthIsThatOfAnUndividedNote) {
  EditingFixture fx;
  fx.note(8, 0, 440.0, 0.125, 0.6);
  const RemovalCandidate rated = rateCandidate(fx.composer, RandomNote{8, 0, 0});
  // A one-step note of volume 0.6 still reports the undivided 8.4 steps, and as the only note it
  // is entry 0.
  EXPECT_DOUBLE_EQ(rated.sound_len_float, base_sound_len);
  EXPECT_EQ(rated.note_number, 0);
}

TEST(RemoveNotes, StopsAtTheKeepValue) {
  struct Case {
    int keep;
    int tries;
  };
  // With 12 notes the bounds give: keep 8 with 1 try leaves exactly 8, keep 8 with 3 tries leaves
  // 6 to 8, keep 0 leaves 0, keep 1 with 2 tries leaves 0 or 1.
  const Case cases[] = {{8, 1}, {8, 3}, {0, 4}, {1, 2}};
  for (const Case& c : cases) {
    EditingFixture fx;
    for (int s = 4; s < 16; ++s) fx.note(s, 0, s % 2 == 0 ? 440.0 : 660.0);
    removeNotes(fx.composer, c.keep, c.tries);
    // Each call deletes at most `tries` notes and stops once at or below keep.
    EXPECT_LE(fx.state.total_note_count, c.keep) << c.keep << " " << c.tries;
    EXPECT_GT(fx.state.total_note_count, c.keep - c.tries) << c.keep << " " << c.tries;
    expectCollectionMatchesNotes(fx);
  }
}

TEST(RemoveNotes, AKeepAtOrAboveTheCountDoesNothing) {
  EditingFixture fx;
  for (int s = 4; s < 8; ++s) fx.note(s, 0, 440.0);
  // The copied generator shows that neither call draws anything when the keep is 4 or 10 against 4
  // notes.
  library::Random twin = fx.rng;
  const auto before = fx.state.note_ar;
  removeNotes(fx.composer, 4, 3);
  removeNotes(fx.composer, 10, 3);
  EXPECT_EQ(fx.state.note_ar, before);
  EXPECT_EQ(fx.rng.next64(), twin.next64());
}

TEST(RemoveNote, FailsOnAnEmptySong) {
  EditingFixture fx;
  EXPECT_THROW(removeNote(fx.composer, 3), library::InvalidArgument);
}

}  // namespace
}  // namespace compose
