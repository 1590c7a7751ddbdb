/*
 * Tests that songNotes lists note_ar step by step and, within a step, by ascending track whatever
 * the order of adding, and yields nothing for an empty state.
 */
#include "compose/song_notes.h"

#include <gtest/gtest.h>

#include <vector>

namespace compose {
namespace {

TEST(SongNotes, ListEveryNoteStepByStepAndWithinAStepByAscendingTrack) {
  SongState state(30, 10);
  state.note_ar[29].add(to_track(0, 0), NoteRecord{200.0, 0.2, 1.0});
  state.note_ar[2].add(to_track(1, 0), NoteRecord{300.0, 0.05, 0.5});
  state.note_ar[2].add(to_track(0, 1), NoteRecord{500.0, 0.1, 0.25});
  state.note_ar[2].add(to_track(0, 0), NoteRecord{250.0, 0.3, 0.75});
  // The second field carries the first argument of to_track.
  const std::vector<song::SongNote> expected = {
      {2, 0, 250.0, 0.3, 0.75}, {2, 0, 500.0, 0.1, 0.25}, {2, 1, 300.0, 0.05, 0.5}, {29, 0, 200.0, 0.2, 1.0}};
  EXPECT_EQ(songNotes(state), expected);
  EXPECT_TRUE(songNotes(SongState(5, 5)).empty());
}

}  // namespace
}  // namespace compose
