/*
 * Checks Random against fixed outputs and against itself: a seeded copy is drawn from by hand with
 * raw(), and each derived draw (uniformFloat, uniformInt, randomFloatRange, prob) on the original
 * must give the value computed from those raws. A final raw() on both copies then shows how many
 * draws the derived call consumed, since the copies only agree again if they are in step.
 */
#include "library/random.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "library/errors.h"

namespace library {
namespace {

// Each derived answer follows from the raws of the same seed: uniformFloat uses raws 0 and 1,
// uniformInt(10) takes raw 2 mod 10 (942125714 gives 4), and uniformInt(1e9) keeps raw 3 because
// it is below 1e9, as 785069034 shows.
struct KnownAnswer {
  std::vector<std::int64_t> seed;
  std::array<std::uint64_t, 3> outputs;
  std::array<int, 5> raws;
  double first_float;
  int int_bound_10;
  int int_bound_1e9;
};

// Written down once from the generator's definition; a change here means
// every echo file ever written makes a different song.
const KnownAnswer known_answers[] = {
    {{},
     {0x1efa2dfba0c96486ULL, 0x65275753708d5c1bULL, 0xe09eca4836f0e9abULL},
     {129928062, 424269268, 942125714, 785069034, 626834601},
     0.3951315471166791, 4, 785069034},
    {{1, 2, 3},
     {0x75b963dc6c470c9fULL, 0x56b32cb61534d0f9ULL, 0x306221f90a7b0d21ULL},
     {493770999, 363645741, 202934398, 861656028, 294986458},
     0.33867148818435155, 8, 861656028},
    {{-5},
     {0xa177ae1408f02ca6ULL, 0x3d8f26b7a87c6e09ULL, 0xdc378d074013e70fULL},
     {677243781, 258197933, 923657025, 686574038, 70283413},
     0.24046556430937016, 5, 686574038},
};

Random seeded(const std::vector<std::int64_t>& seed) {
  Random rng;
  rng.init(seed);
  return rng;
}

TEST(Random, MatchesTheKnownAnswers) {
  for (const auto& k : known_answers) {
    Random outputs = seeded(k.seed);
    for (std::uint64_t expected : k.outputs) EXPECT_EQ(outputs.next64(), expected);
    Random raws = seeded(k.seed);
    for (int expected : k.raws) EXPECT_EQ(raws.raw(), expected);
    Random derived = seeded(k.seed);
    EXPECT_EQ(derived.uniformFloat(), k.first_float);
    EXPECT_EQ(derived.uniformInt(10), k.int_bound_10);
    EXPECT_EQ(derived.uniformInt(1000000000), k.int_bound_1e9);
  }
}

TEST(Random, StartsFromTheEmptyArrayState) {
  Random fresh;
  EXPECT_EQ(fresh.next64(), known_answers[0].outputs[0]);
}

TEST(Random, UniformFloatCombinesTwoRawDrawsSecondMoreSignificant) {
  Random a = seeded({7, 8});
  Random b = a;
  const double b1 = b.raw();
  const double b2 = b.raw();
  // The first draw is the low part of the fraction and the second the high part: b1 * 2^-60 + b2 *
  // 2^-30.
  EXPECT_EQ(a.uniformFloat(), (b1 / 1073741824.0 + b2) / 1073741824.0);
  EXPECT_EQ(a.raw(), b.raw());  // exactly two draws were used
}

TEST(Random, UniformIntRejectsDrawsInTheIncompleteLastBlock) {
  // With n = 2^29 + 1 the second block [n, 2n) is cut off at 2^30, so every
  // raw draw of n or more is rejected and the next one is tried.
  const int n = (1 << 29) + 1;
  Random a = seeded({42});
  Random b = a;
  for (int trial = 0; trial < 200; ++trial) {
    int expected = -1;
    int draws = 0;
    while (expected < 0) {
      const int r = b.raw();
      ++draws;
      if (r < n) expected = r;
    }
    EXPECT_EQ(a.uniformInt(n), expected) << "trial " << trial << " after " << draws << " draws";
  }
  // Both copies must now be in step, so uniformInt drew exactly as many raws as the replay on b.
  EXPECT_EQ(a.raw(), b.raw());
}

TEST(Random, UniformIntKeepsDrawsInCompleteBlocks) {
  Random a = seeded({3});
  Random b = a;
  // For n = 7, 2^30 leaves a remainder of 1, so only the single value 2^30 - 1 falls in an
  // incomplete block; these draws all keep raw() % 7.
  for (int trial = 0; trial < 100; ++trial) EXPECT_EQ(a.uniformInt(7), b.raw() % 7);
}

TEST(Random, UniformIntRejectsBoundsOutsideItsRange) {
  Random rng;
  for (int bad : {0, -1, 1073741824}) EXPECT_THROW(rng.uniformInt(bad), InvalidArgument) << bad;
  EXPECT_EQ(rng.uniformInt(1), 0);
  EXPECT_NO_THROW(rng.uniformInt(Random::max_bound));
  try {
    rng.uniformInt(0);
  } catch (const InvalidArgument& e) {
    EXPECT_EQ(e.printed(), "Invalid_argument(\"Random.int: bound 0\")");
  }
}

TEST(Random, RangeAndProbConsumeOneFloatEach) {
  Random a = seeded({1});
  Random b = a;
  // An empty range still consumes one uniformFloat, two raws, as the replay on b shows.
  EXPECT_EQ(a.randomFloatRange(3.0, 3.0), 3.0);
  b.uniformFloat();
  EXPECT_EQ(a.raw(), b.raw());
  // prob consumes a float even at 0 and 1, where the outcome is fixed.
  EXPECT_FALSE(a.prob(0.0));
  EXPECT_TRUE(a.prob(1.0));
  b.uniformFloat();
  b.uniformFloat();
  EXPECT_EQ(a.raw(), b.raw());
}

TEST(Random, RandomFloatRangeScalesOneUniformDraw) {
  Random a = seeded({9});
  Random b = a;
  const double u = b.uniformFloat();
  EXPECT_EQ(a.randomFloatRange(2.0, 6.0), u * (6.0 - 2.0) + 2.0);
}

TEST(Random, SameArraySameStreamAndAnExtraDrawShiftsIt) {
  Random a = seeded({1, 2, 3});
  Random b = seeded({1, 2, 3});
  Random c = seeded({1, 2, 3});
  c.raw();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(a.raw(), b.raw());
  EXPECT_NE(seeded({1, 2, 3}).raw(), c.raw());
  EXPECT_NE(seeded({1, 2, 3}).next64(), seeded({3, 2, 1}).next64());
  // The array's length counts: {0} and the empty array start different streams.
  EXPECT_NE(seeded({0}).next64(), seeded({}).next64());
}

}  // namespace
}  // namespace library
