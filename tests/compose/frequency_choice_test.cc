#include "compose/frequency_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "compose/candidate_sort.h"
#include "compose/harmony.h"
#include "compose/harmony_fixture.h"
#include "library/errors.h"

namespace compose {
namespace {

using testing::HarmonyFixture;
using testing::test_asdr;

constexpr double note_duration = 0.5;  // seconds, the new note's duration

SearchNote searchNote(int start_step, int sound_steps, double low_freq, double high_freq,
                      int parent_step, int inst = 0) {
  return SearchNote{start_step, sound_steps, note_duration, test_asdr,
                    low_freq,   high_freq,   parent_step,   inst};
}

// --- Candidate collection -------------------------------------------------

struct ElementCase {
  const char* name;
  double low_freq, high_freq;
  int parent_step;
  std::vector<std::pair<int, int>> ratios;  // expected, in table order
  bool unison;
};

void PrintTo(const ElementCase& c, std::ostream* os) { *os << c.name; }

class AddSoundElement : public ::testing::TestWithParam<ElementCase> {};

TEST_P(AddSoundElement, TakesEveryIntervalStrictlyInsideTheRange) {
  const ElementCase& c = GetParam();
  HarmonyFixture fx;
  const int start_step = 10;
  fx.sound(start_step + 1, 1000, 220.0, 0.8);
  const double weight = fx.envelopeAt(note_duration, 1) * 0.8;

  const int count = addSoundElement(
      fx.composer, fx.composer.search, searchNote(start_step, 4, c.low_freq, c.high_freq, c.parent_step),
      start_step + 1, in_half, 0);

  std::vector<double> expected;
  for (auto [num, den] : c.ratios) expected.push_back(static_cast<double>(num) / den * 220.0);
  if (c.unison) expected.push_back(220.0);
  ASSERT_EQ(count, static_cast<int>(expected.size()));
  for (int k = 0; k < count; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(fx.composer.search.freq_list_scratch[k].frequency, expected[k]);
    EXPECT_DOUBLE_EQ(fx.composer.search.freq_list_scratch[k].weight, weight);
    EXPECT_EQ(fx.composer.search.freq_list_scratch[k].sets, in_half);
  }
}

// 220 Hz times each table ratio inside (100, 1000); 2/5, 2/7, 3/7, 1/3, 1/4,
// 5/1 and 1/5 fall outside.
const std::vector<std::pair<int, int>> inside_100_1000 = {
    {4, 3}, {3, 4}, {3, 2}, {2, 3}, {5, 3}, {3, 5}, {5, 4}, {4, 5}, {6, 5}, {5, 6},
    {5, 2}, {7, 2}, {7, 3}, {7, 4}, {4, 7}, {2, 1}, {1, 2}, {3, 1}, {4, 1}};
// The same with the bounds at 110 and 880: both ends excluded.
const std::vector<std::pair<int, int>> inside_110_880 = {
    {4, 3}, {3, 4}, {3, 2}, {2, 3}, {5, 3}, {3, 5}, {5, 4}, {4, 5}, {6, 5}, {5, 6},
    {5, 2}, {7, 2}, {7, 3}, {7, 4}, {4, 7}, {2, 1}, {3, 1}};

INSTANTIATE_TEST_SUITE_P(
    Cases, AddSoundElement,
    ::testing::Values(ElementCase{"ParentElsewhereAddsUnison", 100.0, 1000.0, 7,
                                  inside_100_1000, true},
                      ElementCase{"ParentHereNoUnison", 100.0, 1000.0, 10, inside_100_1000, false},
                      ElementCase{"BoundsAreExclusive", 110.0, 880.0, 10, inside_110_880, false},
                      ElementCase{"UnisonAtABoundIsExcluded", 220.0, 1000.0, 7,
                                  {{4, 3}, {3, 2}, {5, 3}, {5, 4}, {6, 5}, {5, 2}, {7, 2},
                                   {7, 3}, {7, 4}, {2, 1}, {3, 1}, {4, 1}},
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddSoundElementEdges, StepZeroAndStepsOutsideTheSongGiveNothing) {
  HarmonyFixture fx;
  const int steps = fx.song.values.song_steps;
  fx.sound(0, 1000, 220.0, 1.0);
  fx.sound(steps - 1, 1000, 220.0, 1.0);
  const SearchNote note = searchNote(0, 4, 1.0, 1e6, 7);
  for (int i : {-1, 0, steps}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(addSoundElement(fx.composer, fx.composer.search, note, i, in_full, 5), 5);
  }
  EXPECT_EQ(addSoundElement(fx.composer, fx.composer.search, note, steps - 1, in_full, 5), 5 + 27);
}

TEST(AddSoundElementEdges, VisitsTracksInAscendingOrder) {
  HarmonyFixture fx;
  fx.sound(11, 1001, 300.0, 1.0);
  fx.sound(11, 2, 200.0, 1.0);
  const int count = addSoundElement(fx.composer, fx.composer.search, searchNote(10, 4, 1.0, 1e6, 7), 11, in_full, 0);
  ASSERT_EQ(count, 54);
  EXPECT_EQ(fx.composer.search.freq_list_scratch[0].frequency, 4.0 / 3.0 * 200.0);
  EXPECT_EQ(fx.composer.search.freq_list_scratch[26].frequency, 200.0);
  EXPECT_EQ(fx.composer.search.freq_list_scratch[27].frequency, 4.0 / 3.0 * 300.0);
}

// One 220 Hz entry on each of steps 1 .. 39: each step gives the 19
// candidates inside (100, 1000), and the unison too when the parent starts
// on another step.
struct SetCase {
  const char* name;
  int start_step, sound_steps, parent_step;
  int quarter_steps, half_steps, full_steps;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class CollectCandidates : public ::testing::TestWithParam<SetCase> {};

TEST_P(CollectCandidates, ChoosesTheSetsByTheStartStep) {
  const SetCase& c = GetParam();
  HarmonyFixture fx;
  for (int i = 1; i < fx.song.values.song_steps; ++i) fx.sound(i, 1000, 220.0, 1.0);
  const CandidateCounts counts = collectCandidates(
      fx.composer, fx.composer.search, searchNote(c.start_step, c.sound_steps, 100.0, 1000.0, c.parent_step));
  const int per_step = c.parent_step == c.start_step ? 19 : 20;
  EXPECT_EQ(counts.quarter, per_step * c.quarter_steps);
  EXPECT_EQ(counts.half, per_step * c.half_steps);
  EXPECT_EQ(counts.full, per_step * c.full_steps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollectCandidates,
    ::testing::Values(
        // Quarter: the parent's step, then the start step and the next
        // sound_steps / 4; half: the start step and the next sound_steps / 2;
        // full: the start step and the next sound_steps.
        SetCase{"StartOfQuarter", 8, 8, 8, 1 + 3, 5, 9},
        SetCase{"OddStartHasOnlyParentAndFull", 5, 8, 5, 1, 0, 9},
        SetCase{"HalfStartHasNoQuarterSteps", 6, 8, 6, 1, 5, 9},
        SetCase{"ParentElsewhere", 8, 8, 3, 1 + 3, 5, 9},
        // Truncating remainders: -4 starts a quarter, -2 only a half; steps
        // at or before 0 give nothing, nor does a parent outside the song.
        SetCase{"NegativeQuarterStart", -4, 24, -4, 2, 8, 20},
        SetCase{"NegativeHalfStart", -2, 24, -2, 0, 10, 22},
        SetCase{"ShortNoteSetsAreSingleSteps", 4, 1, 4, 1 + 1, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CollectCandidatesGrowth, ScratchGrowsAndLosesNoCandidate) {
  HarmonyFixture fx;
  ASSERT_EQ(fx.composer.search.freq_list_scratch.size(), static_cast<size_t>(freq_list_scratch_size));
  constexpr int tracks = 100;
  for (int i = 1; i < fx.song.values.song_steps; ++i)
    for (int t = 0; t < tracks; ++t) fx.sound(i, 1000 + t, 200.0 + t, 1.0);
  // Every ratio and the unison of every entry lie in the range: 2700 a step.
  const CandidateCounts counts = collectCandidates(fx.composer, fx.composer.search, searchNote(8, 8, 1.0, 1e6, 7));
  constexpr int per_step = tracks * 27;
  EXPECT_EQ(counts.quarter, per_step * 4);
  EXPECT_EQ(counts.half, per_step * 5);
  EXPECT_EQ(counts.full, per_step * 9);
  // The parent's step 7, then steps 8 .. 16 once each.
  ASSERT_EQ(counts.collected, per_step * 10);
  ASSERT_GT(counts.collected, freq_list_scratch_size);
  ASSERT_GE(fx.composer.search.freq_list_scratch.size(), static_cast<size_t>(counts.collected));
  const auto& s = fx.composer.search.freq_list_scratch;
  // The list ends with step 16's last entry: its ratios, then its unison.
  const int total = counts.collected;
  EXPECT_EQ(s[total - 1].frequency, 200.0 + tracks - 1);
  EXPECT_EQ(s[total - 2].frequency, 1.0 / 5.0 * (200.0 + tracks - 1));
  EXPECT_DOUBLE_EQ(s[total - 1].weight, fx.envelopeAt(note_duration, 8));
  // Each step's candidates are marked with the sets that take the step.
  const std::pair<int, SetMask> firsts[] = {
      {7, in_quarter}, {8, in_full | in_half | in_quarter}, {10, in_full | in_half | in_quarter},
      {11, in_full | in_half}, {12, in_full | in_half}, {13, in_full}, {16, in_full}};
  for (const auto& [step, sets] : firsts) {
    SCOPED_TRACE(step);
    const Candidate& first = s[static_cast<size_t>((step - 7) * per_step)];
    EXPECT_EQ(first.frequency, 4.0 / 3.0 * 200.0);
    EXPECT_EQ(first.sets, sets);
    EXPECT_EQ(s[static_cast<size_t>((step - 6) * per_step - 1)].sets, sets);
  }

  // The whole search still runs over the grown buffer.
  const HarmonyResult r = findHarmony(fx.composer, 8, 8, note_duration, test_asdr, 1.0, 1e6, 7, 1);
  if (r.net >= 0.0) {
    EXPECT_GT(r.frequency, 1.0);
    EXPECT_LT(r.frequency, 1e6);
    EXPECT_TRUE(r.length == 8 || r.length == 4 || r.length == 2) << r.length;
  } else {
    EXPECT_EQ(r, (HarmonyResult{1.0, 0.0, 0, -10.0, 0.0}));
  }
}

// --- Merging --------------------------------------------------------------

// One sorter serves every merge of a test, as the composer's serves a search.
class Combine : public ::testing::Test {
 protected:
  int merge(std::vector<Candidate>& candidates, double freq_tolerance) {
    return combine(sorter_, candidates, freq_tolerance);
  }

 private:
  CandidateSorter sorter_;
};

TEST_F(Combine, MergesCloseCandidatesByWeight) {
  std::vector<Candidate> c = {{442.0, 3.0}, {440.0, 1.0}};
  ASSERT_EQ(merge(c, 0.006), 1);
  EXPECT_DOUBLE_EQ(c[0].frequency, 441.5);
  EXPECT_DOUBLE_EQ(c[0].weight, 4.0);
}

TEST_F(Combine, SortsAndKeepsDistantCandidatesApart) {
  std::vector<Candidate> c = {{660.0, 1.0}, {220.0, 2.0}, {440.0, 3.0}};
  ASSERT_EQ(merge(c, 0.006), 3);
  EXPECT_EQ(c[0].frequency, 220.0);
  EXPECT_EQ(c[0].weight, 2.0);
  EXPECT_EQ(c[1].frequency, 440.0);
  EXPECT_EQ(c[2].frequency, 660.0);
}

TEST_F(Combine, ChainsRunsThroughTheMergedCandidate) {
  // 444.5 is 1.02 % above 440 but within 0.9 % of the merged 441.5.
  std::vector<Candidate> c = {{440.0, 1.0}, {442.0, 3.0}, {444.5, 4.0}, {500.0, 1.0}};
  ASSERT_EQ(merge(c, 0.006), 2);
  EXPECT_DOUBLE_EQ(c[0].frequency, (441.5 * 4.0 + 444.5 * 4.0) / 8.0);
  EXPECT_DOUBLE_EQ(c[0].weight, 8.0);
  EXPECT_EQ(c[1].frequency, 500.0);
}

TEST_F(Combine, MergesWithinOneAndAHalfTolerances) {
  // Within 1.5 tolerances (here 1.5 %) of each other: 406.1 is 1.525 %
  // above 400, 405.9 is 1.475 %.
  std::vector<Candidate> apart = {{400.0, 1.0}, {406.1, 1.0}};
  EXPECT_EQ(merge(apart, 0.01), 2);
  std::vector<Candidate> close = {{400.0, 1.0}, {405.9, 1.0}};
  EXPECT_EQ(merge(close, 0.01), 1);
}

TEST_F(Combine, ZeroWeightsMergeIntoAnUndefinedFrequency) {
  std::vector<Candidate> c = {{440.0, 0.0}, {441.0, 0.0}};
  ASSERT_EQ(merge(c, 0.006), 1);
  EXPECT_TRUE(std::isnan(c[0].frequency));
}

TEST_F(Combine, EmptyStaysEmpty) {
  std::vector<Candidate> c;
  EXPECT_EQ(merge(c, 0.006), 0);
}

// --- The draw -------------------------------------------------------------

constexpr HarmonyResult no_choice{1.0, 0.0, 0, -10.0, 0.0};

TEST(FindHarmony, NothingSoundingGivesNoChoiceAfterOneDraw) {
  HarmonyFixture fx;
  library::Random expected = fx.rng;
  expected.uniformFloat();
  EXPECT_EQ(findHarmony(fx.composer, 8, 6, note_duration, test_asdr, 100.0, 1000.0, 4, 0),
            no_choice);
  EXPECT_EQ(fx.rng.next64(), expected.next64());
}

TEST(FindHarmony, OnlyNonPositiveScoresGiveNoChoice) {
  HarmonyFixture fx;
  // Every candidate of a 200 Hz entry is also judged against a loud,
  // unrelated 2999 Hz entry on the same step, whose own candidates all lie
  // above the range.
  fx.sound(6, 1000, 200.0, 1.0);
  fx.sound(6, 1001, 2999.0, 1000.0);
  library::Random expected = fx.rng;
  for (int k = 0; k < 5; ++k) {
    expected.uniformFloat();
    EXPECT_EQ(findHarmony(fx.composer, 5, 6, note_duration, test_asdr, 150.0, 550.0, 5, 0),
              no_choice);
  }
  EXPECT_EQ(fx.rng.next64(), expected.next64());
}

TEST(FindHarmony, SingleCandidateIsAlwaysChosenWithItsScores) {
  HarmonyFixture fx;
  fx.sound(6, 1000, 220.0, 1.0);
  const int sound_steps = 6;
  const double freq_threshold = calcFreqThreshold(fx.composer, test_asdr, note_duration);
  const ScorePair score = calcScore(fx.composer, 440.0, 5, sound_steps, note_duration, test_asdr,
                                    freq_threshold, 0.0, 0);
  ASSERT_GT(score.net, 0.0);
  for (int k = 0; k < 5; ++k) {
    const HarmonyResult r =
        findHarmony(fx.composer, 5, sound_steps, note_duration, test_asdr, 430.0, 450.0, 5, 0);
    EXPECT_EQ(r, (HarmonyResult{440.0, note_duration, sound_steps, score.net, score.ratio}));
  }
}

TEST(FindHarmony, ThrowsOnAnEmptyLength) {
  HarmonyFixture fx;
  EXPECT_THROW(findHarmony(fx.composer, 5, 0, note_duration, test_asdr, 100.0, 1000.0, 5, 0),
               library::InvalidArgument);
}

TEST(FindHarmony, DrawsInProportionToTheNetScores) {
  song::SongValues v = testing::harmonyTestValues();
  v.dis_value = -1.0;  // mild enough that both candidates score
  HarmonyFixture fx(v);
  // Two full-set candidates, 440 (octave of 220) and 450 (fifth of 300).
  fx.sound(6, 1000, 220.0, 1.0);
  fx.sound(7, 1001, 300.0, 1.0);
  const int sound_steps = 6;
  const double freq_threshold = calcFreqThreshold(fx.composer, test_asdr, note_duration);
  const double net440 = calcScore(fx.composer, 440.0, 5, sound_steps, note_duration, test_asdr,
                                  freq_threshold, 0.0, 0)
                            .net;
  const double net450 = calcScore(fx.composer, 450.0, 5, sound_steps, note_duration, test_asdr,
                                  freq_threshold, 0.0, 0)
                            .net;
  ASSERT_GT(net440, 0.0);
  ASSERT_GT(net450, 0.0);
  const double total = net440 + net450;
  int seen440 = 0, seen450 = 0;
  for (int k = 0; k < 40; ++k) {
    library::Random next = fx.rng;
    const double u = next.uniformFloat();
    const double expected = u == 0.0 ? 1.0 : (u - net440 / total > 0.0 ? 450.0 : 440.0);
    const HarmonyResult r =
        findHarmony(fx.composer, 5, sound_steps, note_duration, test_asdr, 430.0, 460.0, 5, 0);
    EXPECT_EQ(r.frequency, expected);
    (r.frequency == 440.0 ? seen440 : seen450)++;
  }
  EXPECT_GT(seen440, 0);
  EXPECT_GT(seen450, 0);
}

// A sounding 220 Hz entry inside the chosen set's steps and a loud unrelated
// 5000 Hz entry (whose own candidates all lie above the range) on a step only
// the longer sets cover: only the shorter set can score.
struct LengthCase {
  const char* name;
  int start_step;
  int consonant_step, dissonant_step;
  int length;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class FindHarmonyLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(FindHarmonyLength, ShorterSetGivesAShorterNote) {
  const LengthCase& c = GetParam();
  HarmonyFixture fx;
  fx.sound(c.consonant_step, 1000, 220.0, 1.0);
  fx.sound(c.dissonant_step, 1001, 5000.0, 1e6);
  const int sound_steps = 6;
  for (int k = 0; k < 5; ++k) {
    // The parent on step 0 offers no candidates.
    const HarmonyResult r = findHarmony(fx.composer, c.start_step, sound_steps, note_duration,
                                        test_asdr, 100.0, 1000.0, 0, 0);
    EXPECT_EQ(r.length, c.length);
    EXPECT_EQ(r.duration, static_cast<double>(c.length) * note_duration / sound_steps);
    EXPECT_GT(r.net, 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindHarmonyLength,
    ::testing::Values(
        // Start 2: half steps 2 .. 5, full 2 .. 8; half length 3, duration
        // note_duration / 2.
        LengthCase{"Half", 2, 3, 8, 3},
        // Start 4: quarter steps 4 .. 5, half 4 .. 7; quarter length 1,
        // duration note_duration / 6.
        LengthCase{"Quarter", 4, 5, 7, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace compose
