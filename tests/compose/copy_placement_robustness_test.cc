// Copy lengths are extended a bounded number of times: an extension chance
// a hair below 1 is refused instead of drawing for hours.
#include <gtest/gtest.h>

#include "compose/compose_fixture.h"
#include "compose/copy_placement.h"
#include "library/errors.h"

namespace compose {
namespace {

TEST(CopyLengthBoundTest, AHighButUsableExtensionChanceGivesALongPassage) {
  song::SongValues v = testing::smallSongValues();
  v.extend_prob = 0.99;
  library::Random rng;
  const CopyLength length = copyLength(v, rng);
  EXPECT_EQ(length.copy_level, v.div_levels);
  EXPECT_GE(length.blocks, 1);
}

TEST(CopyLengthBoundTest, AnExtensionChanceAHairBelowOneIsRefused) {
  song::SongValues v = testing::smallSongValues();
  v.extend_prob = 0.9999999999999999;
  library::Random rng;
  try {
    copyLength(v, rng);
    FAIL() << "a length was drawn";
  } catch (const library::ConfigError& e) {
    EXPECT_EQ(e.message(), "extend prob: a copied passage was extended 100000 times in a row (drawn 1.)");
  }
}

}  // namespace
}  // namespace compose
