// Seed durations are halved a bounded number of times: a division chance a
// hair below 1 is refused instead of drawing for hours.
#include <gtest/gtest.h>

#include "compose/compose_fixture.h"
#include "compose/seeding.h"
#include "library/errors.h"

namespace compose {
namespace {

using testing::ComposeWorld;

ComposeWorld worldWithDivisionChance(double div_prob) {
  song::Song song = testing::smallSong();
  for (auto& inst : song.instruments) inst.subnote_info.div_prob = div_prob;
  return ComposeWorld(song);
}

TEST(SeedBoundTest, AHighButUsableDivisionChanceSeedsShortNotes) {
  ComposeWorld w = worldWithDivisionChance(0.999);
  seed(w.composer, 2);
  ASSERT_GT(w.state.total_note_count, 0);
  for (int k = 0; k < w.state.total_note_count; ++k) {
    const auto [position, track] = w.state.note_collection[static_cast<size_t>(k)];
    EXPECT_LT(w.state.note_ar[static_cast<size_t>(position)].find(track).duration, 0.5);
  }
}

TEST(SeedBoundTest, ADivisionChanceAHairBelowOneIsRefused) {
  ComposeWorld w = worldWithDivisionChance(0.9999999999999999);
  try {
    seed(w.composer, 1);
    FAIL() << "a seed was placed";
  } catch (const library::ConfigError& e) {
    EXPECT_EQ(e.message(), "instrument div prob: a seed's duration was halved 100000 times in a row (drawn 1.)");
  }
  EXPECT_EQ(w.state.total_note_count, 0);
}

}  // namespace
}  // namespace compose
