// Candidate collection looks only at the song's steps, however long the
// note: a note sounding for billions of steps (a release of hours) neither
// overflows its step count nor walks past the song's end.
#include <gtest/gtest.h>

#include <climits>

#include "compose/compose_fixture.h"
#include "compose/frequency_choice.h"

namespace compose {
namespace {

using testing::ComposeWorld;

constexpr song::AsdrParams note_asdr{0.05, 1.0, 40.0};

TEST(CandidateBoundTest, ANoteLongerThanTheSongCollectsWhatTheRestOfTheSongOffers) {
  ComposeWorld w;
  const int steps = w.song.values.song_steps;
  // Something sounds near the end of the song.
  w.state.sound_ar[static_cast<size_t>(steps - 2)].add(1000, SoundPair{300.0, 0.8});
  w.state.sound_ar[static_cast<size_t>(steps - 1)].add(1000, SoundPair{300.0, 0.8});

  struct Case {
    int start_step, sound_steps;
  };
  // Starts before, at and inside the song, lengths up to the largest int.
  const Case cases[] = {{-8, INT_MAX}, {0, INT_MAX}, {16, INT_MAX}, {16, INT_MAX - 16}, {40, 1 << 30}};
  for (const Case& c : cases) {
    // A quarter of this length already reaches past the song's end.
    const SearchNote whole_song{c.start_step, 4 * (steps - c.start_step + 8),
                                0.5,          note_asdr,
                                100.0,        1000.0,
                                c.start_step, 0};
    const CandidateCounts expected = collectCandidates(w.composer, w.composer.search, whole_song);
    ASSERT_GT(expected.full, 0);
    SearchNote longer = whole_song;
    longer.sound_steps = c.sound_steps;
    const CandidateCounts counts = collectCandidates(w.composer, w.composer.search, longer);
    EXPECT_EQ(counts.quarter, expected.quarter) << c.start_step << " + " << c.sound_steps;
    EXPECT_EQ(counts.half, expected.half) << c.start_step << " + " << c.sound_steps;
    EXPECT_EQ(counts.full, expected.full) << c.start_step << " + " << c.sound_steps;
  }
}

}  // namespace
}  // namespace compose
