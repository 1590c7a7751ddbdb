/*
 * Checks the harmony scoring against hand-worked numbers: the interval table built from song
 * values, the frequency threshold, and calcScore over a hand-filled sound map. Each test builds a
 * HarmonyFixture, places sound entries on chosen steps and tracks, and derives the expected net
 * and ratio scores from the fixture's envelope, the song's weights and dis_value. The cases cover
 * consonance, dissonance scaled by the log of one plus the interval, same-instrument unisons
 * counted only at their loudest, reduction below the threshold, and which steps lie inside the
 * song.
 */
#include "compose/harmony.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <limits>

#include "compose/harmony_fixture.h"

namespace compose {
namespace {

using testing::HarmonyFixture;
using testing::harmonyTestValues;
using testing::test_asdr;

constexpr double note_duration = 0.5;  // seconds, the judged note's duration
constexpr double low_threshold = 5.0;  // Hz, a threshold below every pair used here

// Only 4/3, 3/2, 2/1 and their inverses take the three weights set here; the other rows are pinned
// at the values makeHarmonyList gives with discord 2.0.
TEST(MakeHarmonyList, HoldsTheIntervalsInTableOrderWithExactQuotients) {
  song::SongValues v = harmonyTestValues();
  v.perfect_4th_weight = 1.5;
  v.perfect_5th_weight = 2.5;
  v.octave_weight = 3.5;
  v.discord = 2.0;
  const HarmonyList list = makeHarmonyList(v);

  struct Row {
    int num, den;
    double weight;
  };
  const Row rows[harmony_count] = {
      {4, 3, 1.5},   {3, 4, 1.5},   {3, 2, 2.5},   {2, 3, 2.5},   {5, 3, 72.0},
      {3, 5, 72.0},  {5, 4, 140.0}, {4, 5, 140.0}, {6, 5, 160.0}, {5, 6, 160.0},
      {5, 2, 40.0},  {2, 5, 40.0},  {7, 2, 28.0},  {2, 7, 28.0},  {7, 3, 142.0},
      {3, 7, 142.0}, {7, 4, 156.0}, {4, 7, 156.0}, {2, 1, 3.5},   {1, 2, 3.5},
      {3, 1, 32.0},  {1, 3, 32.0},  {4, 1, -10.0}, {1, 4, -10.0}, {5, 1, -40.0},
      {1, 5, -40.0}};
  // Exact comparison: each ratio must equal the double quotient num / den, not a rounded literal.
  for (int k = 0; k < harmony_count; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(list[k].ratio, static_cast<double>(rows[k].num) / rows[k].den);
    EXPECT_EQ(list[k].weight, rows[k].weight);
  }
  // These two pin the bit patterns, so a table entered as decimal literals would fail even if it
  // were close.
  EXPECT_EQ(list[0].ratio, 1.3333333333333333);
  EXPECT_EQ(list[9].ratio, 0.8333333333333334);
}

TEST(CalcFreqThreshold, IsDurationPlusRiseTimesTheBase) {
  HarmonyFixture fx;
  // Worked: (0.5 + 0.05 rise) × 10 = 5.5, and with zero duration only the rise remains, 0.05 × 10
  // = 0.5.
  EXPECT_DOUBLE_EQ(calcFreqThreshold(fx.composer, test_asdr, 0.5), 5.5);
  EXPECT_DOUBLE_EQ(calcFreqThreshold(fx.composer, test_asdr, 0.0), 0.5);
}

TEST(CalcScore, EmptyMapScoresTheBonusOverTheNotesEnvelope) {
  HarmonyFixture fx;
  const double envelope_bonus = 2.0;
  double sum = 0.0;
  // Four sound steps visit five steps, the start and the next four, so k runs through 4 inclusive.
  for (int k = 0; k <= 4; ++k) sum += envelope_bonus * fx.envelopeAt(note_duration, k);
  const ScorePair s = calcScore(fx.composer, 440.0, 10, 4, note_duration, test_asdr, low_threshold,
                                envelope_bonus, 0);
  EXPECT_DOUBLE_EQ(s.net, sum);
  // With no dissonance the ratio's denominator falls to its floor of 1e-06.
  EXPECT_DOUBLE_EQ(s.ratio, sum / 1e-06);
}

// One sounding entry one step after the judged note's start; the judged note
// is instrument 0 at 440 Hz unless the case says otherwise.
struct PairCase {
  const char* name;
  double frequency;  // Hz, the judged note's
  double g;          // Hz, the sounding entry's
  int track;
  double freq_threshold;  // Hz
  double cons;            // expected consonance per unit of w * new_vol
  double dis_ratio;       // adjusted ratio of an expected dissonance, 0 for none
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class CalcScorePair : public ::testing::TestWithParam<PairCase> {};

TEST_P(CalcScorePair, ScoresOneSoundingEntry) {
  const PairCase& c = GetParam();
  HarmonyFixture fx;
  const double w = 0.8;
  // The entry sits one step after the judged note's start at step 10, so the note's envelope is
  // taken one step in.
  fx.sound(11, c.track, c.g, w);
  const double nv = fx.envelopeAt(note_duration, 1);
  const double dis_value = fx.song.values.dis_value;
  const double cons = w * nv * c.cons;
  // dis_value is -300 here, so a dissonance lowers the net; an interval of 1.0 gives w × nv / ln 2
  // × -300.
  const double dis = c.dis_ratio == 0.0 ? 0.0 : w * nv / std::log(1.0 + c.dis_ratio) * dis_value;

  const ScorePair s = calcScore(fx.composer, c.frequency, 10, 2, note_duration, test_asdr,
                                c.freq_threshold, 0.0, 0);
  EXPECT_DOUBLE_EQ(s.net, cons + dis);
  // The ratio divides consonance by the dissonance's size, floored at 1e-06 when there is none.
  EXPECT_DOUBLE_EQ(s.ratio, cons / std::max(1e-06, -dis));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalcScorePair,
    ::testing::Values(
        PairCase{"OctaveAbove", 440.0, 220.0, 1000, low_threshold, 80.0, 0.0},
        PairCase{"OctaveBelow", 220.0, 440.0, 1000, low_threshold, 80.0, 0.0},
        PairCase{"FifthAbove", 330.0, 220.0, 1000, low_threshold, 60.0, 0.0},
        PairCase{"UnisonOtherInstrumentIsDissonant", 440.0, 440.0, 1000, low_threshold, 0.0, 1.0},
        PairCase{"UnisonSameInstrumentRepeats", 440.0, 440.0, 3, low_threshold, 50.0, 0.0},
        PairCase{"NearUnisonSameInstrument", 441.0, 440.0, 0, low_threshold, 50.0, 0.0},
        PairCase{"NearUnisonOtherInstrument", 441.0, 440.0, 1000, low_threshold, 0.0,
                 441.0 / 440.0},
        PairCase{"DissonanceUsesTheRatioAboveOne", 300.0, 440.0, 1000, low_threshold, 0.0,
                 440.0 / 300.0},
        // 286 / 220 = 1.3 lies 2.5 % from 4/3 and 4 % from 5/4: no match.
        PairCase{"NoMatchIsDissonant", 286.0, 220.0, 1000, low_threshold, 0.0, 286.0 / 220.0},
        PairCase{"MatchBelowThresholdCountsReduced", 440.0, 220.0, 1000, 300.0, 0.33 * 80.0, 0.0},
        PairCase{"NoMatchBelowThresholdCountsNothing", 440.0, 300.0, 1000, 350.0, 0.0, 0.0},
        PairCase{"LingerEntryAddsNothing", 440.0, 0.0, 1000, low_threshold, 0.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CalcScore, EveryIntervalWithinToleranceCounts) {
  song::SongValues v = harmonyTestValues();
  v.freq_tolerance = 0.05;
  HarmonyFixture fx(v);
  fx.sound(11, 1000, 220.0, 1.0);
  // 286 / 220 = 1.3 lies within 5 % of 4/3 and of 5/4, not of 6/5.
  const double nv = fx.envelopeAt(note_duration, 1);
  // 286 Hz matches both 4/3 (weight 40) and 5/4, whose weight follows 100 + 20 × discord: 110 here
  // with discord 0.5, and 140 with discord 2.0 in the table test.
  const double expected = nv * 40.0 + nv * (100.0 + 20.0 * 0.5);
  const ScorePair s =
      calcScore(fx.composer, 286.0, 10, 2, note_duration, test_asdr, low_threshold, 0.0, 0);
  EXPECT_DOUBLE_EQ(s.net, expected);
}

// Two same-instrument unisons met in track order on one step.
struct UnisonCase {
  const char* name;
  double g1, w1;  // lower track
  double g2, w2;  // higher track
  double freq_threshold;  // Hz
  double expected;        // in units of new_vol * note repeat weight
};

void PrintTo(const UnisonCase& c, std::ostream* os) { *os << c.name; }

class CalcScoreUnison : public ::testing::TestWithParam<UnisonCase> {};

TEST_P(CalcScoreUnison, CountsOnlyTheLoudest) {
  const UnisonCase& c = GetParam();
  HarmonyFixture fx;
  fx.sound(11, 0, c.g1, c.w1);
  fx.sound(11, 1, c.g2, c.w2);
  // One unit is a unison at full volume: the note's envelope one step in times note_repeat_weight
  // 50.
  const double unit = fx.envelopeAt(note_duration, 1) * 50.0;
  const ScorePair s =
      calcScore(fx.composer, 440.0, 10, 2, note_duration, test_asdr, c.freq_threshold, 0.0, 0);
  // EXPECT_NEAR rather than equality, since the added and subtracted unison terms leave rounding
  // residue.
  EXPECT_NEAR(s.net, c.expected * unit, 1e-12);
  // A looser bound here, because dividing by the 1e-06 floor magnifies the net's rounding by a
  // million.
  EXPECT_NEAR(s.ratio, c.expected * unit / 1e-06, 1e-03);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalcScoreUnison,
    ::testing::Values(UnisonCase{"EqualOnesCancel", 440.0, 1.0, 440.0, 1.0, low_threshold, 0.0},
                      UnisonCase{"QuieterFirstThenLouderKeepsTheLouder", 440.0, 0.5, 440.0, 1.0,
                                 low_threshold, 1.0},
                      UnisonCase{"LouderFirstThenQuieterSubtracts", 440.0, 1.0, 440.0, 0.25,
                                 low_threshold, 0.75},
                      // The first is below the threshold and added at 0.33 of its value, but
                      // taken back at its full value when the louder one arrives.
                      UnisonCase{"ReducedThenLouderTakesBackTheFullValue", 439.5, 0.5, 440.5, 1.0,
                                 439.8, 0.33 * 0.5 - 0.5 + 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CalcScore, UnisonBookkeepingSpansSteps) {
  HarmonyFixture fx;
  fx.sound(11, 0, 440.0, 1.0);
  fx.sound(12, 0, 440.0, 1.0);
  const double s1 = fx.envelopeAt(note_duration, 1) * 50.0;
  const double s2 = fx.envelopeAt(note_duration, 2) * 50.0;
  // The rise ends within the first step, so the later unison is the quieter
  // one and takes itself back off.
  ASSERT_GT(s1, s2);
  const ScorePair s =
      calcScore(fx.composer, 440.0, 10, 2, note_duration, test_asdr, low_threshold, 0.0, 0);
  // Worked: step 11 adds s1, and the weaker repeat on step 12 subtracts s2, leaving s1 - s2.
  EXPECT_DOUBLE_EQ(s.net, s1 - s2);
}

TEST(CalcScore, NegativeStartVisitsOnlyStepsInsideTheSong) {
  HarmonyFixture fx;
  // Start -3, 5 sound steps: steps 0, 1, 2, at 3, 4 and 5 steps after the note's start.
  fx.sound(3, 1000, 440.0, 1.0);  // dissonant, but beyond the note
  // With a bonus of 1.0 and no entries inside the visited steps, the net is the bare envelope
  // summed over steps 0, 1 and 2.
  const double expected = fx.envelopeAt(note_duration, 3) + fx.envelopeAt(note_duration, 4) +
                          fx.envelopeAt(note_duration, 5);
  const ScorePair s =
      calcScore(fx.composer, 440.0, -3, 5, note_duration, test_asdr, low_threshold, 1.0, 0);
  EXPECT_DOUBLE_EQ(s.net, expected);
}

TEST(CalcScore, StopsAtTheLastStep) {
  HarmonyFixture fx;
  const int last = fx.song.values.song_steps - 1;
  // Only the last two steps lie inside the song, at 0 and 1 steps after the start, though ten
  // sound steps are asked for.
  const double expected = fx.envelopeAt(note_duration, 0) + fx.envelopeAt(note_duration, 1);
  const ScorePair s =
      calcScore(fx.composer, 440.0, last - 1, 10, note_duration, test_asdr, low_threshold, 1.0, 0);
  EXPECT_DOUBLE_EQ(s.net, expected);
}

TEST(CalcScore, NoteWhollyOutsideTheSongScoresNothing) {
  HarmonyFixture fx;
  const int steps = fx.song.values.song_steps;
  // Start -10 with five steps ends at step -5, before the song; the other two starts lie at or
  // past its end.
  for (int start_step : {-10, steps, steps + 5}) {
    SCOPED_TRACE(start_step);
    const ScorePair s = calcScore(fx.composer, 440.0, start_step, 5, note_duration, test_asdr,
                                  low_threshold, 1.0, 0);
    EXPECT_EQ(s.net, 0.0);
    EXPECT_EQ(s.ratio, 0.0);
  }
}

TEST(CalcScore, PositiveDissonanceGivesTheFlooredRatio) {
  song::SongValues v = harmonyTestValues();
  v.dis_value = 300.0;
  HarmonyFixture fx(v);
  fx.sound(11, 1000, 440.0, 1.0);
  fx.sound(11, 1001, 220.0, 1.0);
  const double nv = fx.envelopeAt(note_duration, 1);
  // 440 vs 220 is an octave on track 1000, while the unison with 440 on track 1001 is a dissonance
  // of interval 1, hence ln 2.
  const double cons = nv * 80.0;
  const double dis = nv / std::log(2.0) * 300.0;
  const ScorePair s =
      calcScore(fx.composer, 440.0, 10, 2, note_duration, test_asdr, low_threshold, 0.0, 0);
  EXPECT_DOUBLE_EQ(s.net, cons + dis);
  // A positive dis_value makes -dis negative, so the floor of 1e-06 is the denominator.
  EXPECT_DOUBLE_EQ(s.ratio, cons / 1e-06);
}

TEST(CalcScore, NotANumberFrequencyStaysDefined) {
  HarmonyFixture fx;
  fx.sound(11, 1000, 220.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The dissonance of an undefined ratio is undefined; the ratio score's
  // floor keeps the ratio itself a number.
  const ScorePair s =
      calcScore(fx.composer, nan, 10, 2, note_duration, test_asdr, low_threshold, 0.0, 0);
  EXPECT_TRUE(std::isnan(s.net));
  EXPECT_EQ(s.ratio, 0.0);
}

}  // namespace
}  // namespace compose
