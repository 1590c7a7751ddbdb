// The program's harmony scorer, frequency search, candidate sort and merge
// against the straightforward reference versions, on sound maps built to sit
// on the edges of the interval tolerance: results must agree bit for bit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compose/candidate_sort.h"
#include "compose/frequency_choice.h"
#include "compose/harmony.h"
#include "compose/harmony_fixture.h"
#include "compose/oracle_harmony.h"
#include "compose/score_window.h"

namespace compose {
namespace {

using testing::HarmonyFixture;
using testing::test_asdr;

std::uint64_t bitsOf(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// The same number bit for bit; any NaN stands for any other, as the sign and
// payload a NaN takes through arithmetic are the compiler's choice.
std::uint64_t numberBits(double v) { return std::isnan(v) ? bitsOf(std::numeric_limits<double>::quiet_NaN()) : bitsOf(v); }

// A frequency that stands to `f` in ratio r, moved to the edge of the
// tolerance (or just inside or outside it) when `edge` is not 0.
double nearInterval(double f, double r, double tolerance, int edge, double nudge) {
  const double q = edge == 0 ? 1.0 : (1.0 + edge * tolerance) * (1.0 + nudge);
  return f / (r * q);
}

// Fills the fixture's sound map with tracks of both instruments sounding
// frequencies that fit the intervals of `f` exactly, at the tolerance's
// edges, nowhere near, or not at all (linger entries of frequency 0), with
// runs of equal frequencies over steps as notes make them.
void fillEdgyMap(HarmonyFixture& fx, double f, std::mt19937_64& gen) {
  const double tolerance = fx.song.values.freq_tolerance;
  const HarmonyList& list = fx.composer.harmony_list;
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double nudges[] = {0.0, 1e-15, -1e-15, 1e-12, -1e-12, 3e-9, -3e-9};
  for (int track : {0, 1, 2, 1000, 1001, 1002}) {
    double g = 0.0;
    for (int step = 0; step < fx.song.values.song_steps; ++step) {
      // A track keeps its frequency for a few steps, as a note's window does.
      if (step == 0 || pick(gen) < 30) {
        const int kind = pick(gen);
        const double r = kind < 10 ? 1.0 : list[static_cast<size_t>(pick(gen) % harmony_count)].ratio;
        if (kind < 15)
          g = 0.0;  // linger
        else if (kind < 25)
          g = 50.0 + 900.0 * unit(gen);  // anywhere
        else if (kind < 45)
          g = nearInterval(f, r, tolerance, 0, 0.0);
        else
          g = nearInterval(f, r, tolerance, pick(gen) < 50 ? 1 : -1,
                           nudges[static_cast<size_t>(pick(gen)) % std::size(nudges)]);
      }
      if (pick(gen) < 15) continue;  // silent here
      fx.sound(step, track, g, 0.05 + unit(gen));
    }
  }
}

struct ToleranceCase {
  const char* name;
  double freq_tolerance;
};

class ScorerAgainstReference : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(ScorerAgainstReference, CalcScoreAgreesBitForBit) {
  song::SongValues values = testing::harmonyTestValues();
  values.freq_tolerance = GetParam().freq_tolerance;
  std::mt19937_64 gen(20);
  for (int map = 0; map < 12; ++map) {
    HarmonyFixture fx(values);
    const double f = 120.0 + 40.0 * map;
    fillEdgyMap(fx, f, gen);
    for (const double judged : {f, f * 1.0000001, f * 2.0, 0.75 * f, 1e-310, 0.0}) {
      for (const int start_step : {-3, 0, 5, 39}) {
        for (const int sound_steps : {-1, 0, 4, 50}) {
          for (const double freq_threshold : {0.0, 100.0, 500.0}) {
            for (const int inst : {0, 1}) {
              const ScorePair own = calcScore(fx.composer, judged, start_step, sound_steps, 0.4,
                                              test_asdr, freq_threshold, 0.7, inst);
              const ScorePair ref = oracle::calcScore(fx.composer, judged, start_step, sound_steps,
                                                      0.4, test_asdr, freq_threshold, 0.7, inst);
              ASSERT_EQ(numberBits(own.net), numberBits(ref.net))
                  << "f " << judged << " start " << start_step << " steps " << sound_steps
                  << " threshold " << freq_threshold << " inst " << inst;
              ASSERT_EQ(numberBits(own.ratio), numberBits(ref.ratio))
                  << "f " << judged << " start " << start_step << " steps " << sound_steps
                  << " threshold " << freq_threshold << " inst " << inst;
            }
          }
        }
      }
    }
  }
}

TEST_P(ScorerAgainstReference, FindHarmonyAgreesBitForBitAndDrawsAlike) {
  song::SongValues values = testing::harmonyTestValues();
  values.freq_tolerance = GetParam().freq_tolerance;
  std::mt19937_64 gen(21);
  for (int map = 0; map < 8; ++map) {
    HarmonyFixture fx(values);
    fillEdgyMap(fx, 150.0 + 50.0 * map, gen);
    for (const int start_step : {0, 3, 4, 6, 8, 30}) {
      for (const int sound_steps : {1, 5, 9, 40}) {
        for (const int parent_step : {start_step, start_step - 2}) {
          // Held 30 s, the thresholds (about 300, 600 and 1200 Hz for the
          // full, half and quarter notes) lie among the tones.
          for (const double duration : {0.3, 30.0}) {
          const library::Random before = fx.rng;
          const HarmonyResult own = findHarmony(fx.composer, start_step, sound_steps, duration,
                                                test_asdr, 90.0, 1200.0, parent_step, map % 2);
          library::Random own_after = fx.rng;
          fx.rng = before;
          const HarmonyResult ref =
              oracle::findHarmony(fx.composer, start_step, sound_steps, duration, test_asdr, 90.0,
                                  1200.0, parent_step, map % 2);
          const std::string where = "start " + std::to_string(start_step) + " steps " +
                                    std::to_string(sound_steps) + " parent " +
                                    std::to_string(parent_step) + " duration " + std::to_string(duration);
          ASSERT_EQ(numberBits(own.frequency), numberBits(ref.frequency)) << where;
          ASSERT_EQ(numberBits(own.duration), numberBits(ref.duration)) << where;
          ASSERT_EQ(own.length, ref.length) << where;
          ASSERT_EQ(numberBits(own.net), numberBits(ref.net)) << where;
          ASSERT_EQ(numberBits(own.ratio), numberBits(ref.ratio)) << where;
          ASSERT_EQ(own_after.next64(), fx.rng.next64()) << where;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tolerances, ScorerAgainstReference,
    ::testing::Values(ToleranceCase{"Song", 0.006}, ToleranceCase{"Wide", 0.2},
                      ToleranceCase{"EveryIntervalTested", 0.7}, ToleranceCase{"Zero", 0.0},
                      ToleranceCase{"Negative", -0.01},
                      ToleranceCase{"NotANumber", std::numeric_limits<double>::quiet_NaN()}),
    [](const ::testing::TestParamInfo<ToleranceCase>& info) { return std::string(info.param.name); });

// The interval buckets are made for one tolerance; a composer whose
// tolerance changes must not judge with the old ones.
TEST(ScorerAgainstReference, FollowsAChangedTolerance) {
  HarmonyFixture fx;
  const double f = 300.0;
  fx.sound(2, 0, f / 1.5 / 1.01, 1.0);  // a fifth, 1 % off
  for (const double tolerance : {0.006, 0.02, 0.006, 0.0}) {
    fx.song.values.freq_tolerance = tolerance;
    const ScorePair own = calcScore(fx.composer, f, 0, 4, 0.4, test_asdr, 0.0, 0.0, 1);
    const ScorePair ref = oracle::calcScore(fx.composer, f, 0, 4, 0.4, test_asdr, 0.0, 0.0, 1);
    EXPECT_EQ(numberBits(own.net), numberBits(ref.net)) << tolerance;
    EXPECT_EQ(numberBits(own.ratio), numberBits(ref.ratio)) << tolerance;
  }
}

// --- Candidate sort and merge ---------------------------------------------

struct SortCase {
  const char* name;
  int count;
  int distinct;  // frequencies to draw from
};

class CandidateSorterCases : public ::testing::TestWithParam<SortCase> {};

TEST_P(CandidateSorterCases, OrdersAsTheStableSortDoes) {
  const SortCase& c = GetParam();
  std::mt19937_64 gen(22);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  CandidateSorter sorter;
  // Several rounds on one sorter: a table left from an earlier, larger or
  // smaller call must not leak into the next one.
  for (int round = 0; round < 4; ++round) {
    const int count = c.count >> round;
    std::vector<double> pool;
    for (int k = 0; k < c.distinct; ++k) pool.push_back(100.0 + 900.0 * unit(gen));
    if (c.distinct > 2) {
      pool[0] = 0.0;
      pool[1] = -0.0;  // equal to 0.0: the two keep their order
    }
    std::vector<Candidate> list;
    for (int k = 0; k < count; ++k)
      list.push_back(Candidate{pool[static_cast<size_t>(gen() % pool.size())], static_cast<double>(k)});
    std::vector<Candidate> expected = list;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Candidate& a, const Candidate& b) { return a.frequency < b.frequency; });
    const std::span<const Candidate> sorted = sorter.sorted(list);
    ASSERT_EQ(sorted.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      ASSERT_EQ(numberBits(sorted[k].frequency), numberBits(expected[k].frequency)) << "round " << round << " at " << k;
      ASSERT_EQ(sorted[k].weight, expected[k].weight) << "round " << round << " at " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, CandidateSorterCases,
                         ::testing::Values(SortCase{"Empty", 0, 1}, SortCase{"One", 1, 1},
                                           SortCase{"Two", 2, 2}, SortCase{"AllEqual", 300, 1},
                                           SortCase{"FewFrequencies", 4000, 40},
                                           SortCase{"AllDifferent", 3000, 100000}),
                         [](const ::testing::TestParamInfo<SortCase>& info) {
                           return std::string(info.param.name);
                         });

// Merging decides most pairs without dividing; pairs on the edge of the
// merge tolerance must still merge exactly when the reference merges them.
TEST(CombineAgainstReference, PairsAroundTheToleranceEdgeMergeAsInTheReference) {
  const double tolerance = 0.006;
  CandidateSorter sorter;
  const double edge = 1.0 + 1.5 * tolerance;
  int merged = 0;
  int apart = 0;
  for (const double c : {100.0, 123.456, 1000.0 / 3.0, 997.1, 1e-305, 5e300}) {
    for (int k = -700; k <= 700; k += 3) {
      // Ratios a few units in the last place, and a few thousand, from the edge.
      for (const double scale : {1e-16, 1e-13}) {
        const double next = c * edge * (1.0 + k * scale);
        std::vector<Candidate> own = {{c, 1.0}, {next, 2.0}};
        std::vector<Candidate> ref = own;
        const int own_count = combine(sorter, own, tolerance);
        const int ref_count = oracle::combine(ref, tolerance);
        ASSERT_EQ(own_count, ref_count) << c << " and " << next;
        for (int j = 0; j < own_count; ++j) {
          ASSERT_EQ(numberBits(own[static_cast<size_t>(j)].frequency),
                    numberBits(ref[static_cast<size_t>(j)].frequency)) << c << " and " << next;
          ASSERT_EQ(numberBits(own[static_cast<size_t>(j)].weight),
                    numberBits(ref[static_cast<size_t>(j)].weight)) << c << " and " << next;
        }
        (own_count == 1 ? merged : apart) += 1;
      }
    }
  }
  // The pairs fall on both sides of the edge.
  EXPECT_GT(merged, 100);
  EXPECT_GT(apart, 100);
}

// Chains of merges, NaN from weights summing to 0, infinities and numbers
// too small to multiply safely, in one list.
TEST(CombineAgainstReference, UnusualListsMergeAsInTheReference) {
  const double tolerance = 0.006;
  CandidateSorter sorter;
  const double edge = 1.0 + 1.5 * tolerance;
  std::vector<Candidate> list;
  double f = 100.0;
  const double steps[] = {edge, edge * (1 + 1e-16), edge * (1 - 1e-16), 1.0, 1.004, 1.02};
  for (int k = 0; k < 200; ++k) {
    f = f * steps[static_cast<size_t>(k) % std::size(steps)];
    list.push_back(Candidate{f, 0.5 + (k % 7)});
  }
  list.push_back(Candidate{1e-310, 1.0});
  list.push_back(Candidate{1e-310 * edge, 1.0});
  list.push_back(Candidate{std::numeric_limits<double>::infinity(), 1.0});
  list.push_back(Candidate{f, 0.0});
  list.push_back(Candidate{f, -0.0});
  list.push_back(Candidate{f * 1.001, 1.0});
  std::vector<Candidate> own = list;
  std::vector<Candidate> ref = list;
  const int own_count = combine(sorter, own, tolerance);
  const int ref_count = oracle::combine(ref, tolerance);
  ASSERT_EQ(own_count, ref_count);
  for (int k = 0; k < own_count; ++k) {
    EXPECT_EQ(numberBits(own[static_cast<size_t>(k)].frequency),
              numberBits(ref[static_cast<size_t>(k)].frequency)) << k;
    EXPECT_EQ(numberBits(own[static_cast<size_t>(k)].weight),
              numberBits(ref[static_cast<size_t>(k)].weight)) << k;
  }
}

// The three sets merged in one walk over one sort, each against the
// reference merge of the set's own candidates in their order. Frequencies
// repeat (so ties keep their order) and lie within merging distance of one
// another (so chains run across sets that hold different members).
TEST(CombineAgainstReference, SetsMergedTogetherMergeAsEachAlone) {
  const double tolerance = 0.006;
  std::mt19937_64 gen(17);
  CandidateSorter sorter;
  std::vector<Candidate> merged;
  for (const int count : {0, 1, 2, 7, 300, 5000}) {
    std::vector<double> pool;
    for (double f = 200.0; pool.size() < 60; f *= 1.004) pool.push_back(f);
    std::vector<Candidate> collected;
    for (int k = 0; k < count; ++k) {
      const SetMask sets = static_cast<SetMask>(1 + gen() % 7);
      collected.push_back(Candidate{pool[static_cast<size_t>(gen() % pool.size())], 0.25 + static_cast<double>(gen() % 9),
                                    sets});
    }
    CandidateCounts counts;
    counts.collected = count;
    std::vector<Candidate> alone[3];
    const SetMask bits[3] = {in_full, in_half, in_quarter};
    for (const Candidate& c : collected)
      for (int set = 0; set < 3; ++set)
        if (c.sets & bits[set]) alone[set].push_back(c);
    counts.full = static_cast<int>(alone[0].size());
    counts.half = static_cast<int>(alone[1].size());
    counts.quarter = static_cast<int>(alone[2].size());
    const MergedSets together = mergeSets(sorter, collected, counts, tolerance, merged);
    const std::span<const Candidate> own[3] = {together.full, together.half, together.quarter};
    for (int set = 0; set < 3; ++set) {
      SCOPED_TRACE(::testing::Message() << count << " candidates, set " << set);
      const int ref_count = oracle::combine(alone[set], tolerance);
      ASSERT_EQ(own[set].size(), static_cast<size_t>(ref_count));
      for (int k = 0; k < ref_count; ++k) {
        ASSERT_EQ(numberBits(own[set][static_cast<size_t>(k)].frequency),
                  numberBits(alone[set][static_cast<size_t>(k)].frequency)) << k;
        ASSERT_EQ(numberBits(own[set][static_cast<size_t>(k)].weight),
                  numberBits(alone[set][static_cast<size_t>(k)].weight)) << k;
      }
    }
  }
}

// One sounding entry at every interval, swept across the edge of the
// tolerance unit by unit in the last place: each must fit exactly when the
// reference says it fits.
TEST(ScorerAgainstReference, IntervalsSweptAcrossTheToleranceEdge) {
  for (const double tolerance : {0.006, 0.2}) {
    song::SongValues values = testing::harmonyTestValues();
    values.freq_tolerance = tolerance;
    HarmonyFixture fx(values);
    const double f = 440.0;
    int fits = 0;
    int misses = 0;
    for (const Interval& interval : fx.composer.harmony_list) {
      for (const int side : {-1, 1}) {
        for (int k = -40; k <= 40; ++k) {
          const double g = f / (interval.ratio * (1.0 + side * tolerance) * (1.0 + k * 1e-16));
          fx.state.sound_ar[3].clear();
          fx.sound(3, 1000, g, 1.0);
          // Judged from step 2, so the note's envelope is under way on step 3.
          const ScorePair own = calcScore(fx.composer, f, 2, 1, 0.4, test_asdr, 0.0, 0.0, 0);
          const ScorePair ref = oracle::calcScore(fx.composer, f, 2, 1, 0.4, test_asdr, 0.0, 0.0, 0);
          ASSERT_EQ(numberBits(own.net), numberBits(ref.net)) << interval.ratio << " " << g;
          ASSERT_EQ(numberBits(own.ratio), numberBits(ref.ratio)) << interval.ratio << " " << g;
          // A fit adds consonance; a miss only dissonance.
          ref.ratio != 0.0 ? ++fits : ++misses;
        }
      }
    }
    EXPECT_GT(fits, 100) << tolerance;
    EXPECT_GT(misses, 100) << tolerance;
  }
}

// Long windows of a long song meet thousands of distinct tones: every track
// sounds a new frequency on every step, some return to frequencies they or
// others sounded long before, and a frequency sounds on both instruments (two
// tones). Windows of every size, judged one after another on the same
// scorer, must agree with the reference, so no tone of an earlier window is
// taken for one of the current window.
TEST(ScorerAgainstReference, WindowsOfThousandsOfTones) {
  song::SongValues values = testing::harmonyTestValues();
  values.song_steps = 400;
  values.freq_tolerance = 0.006;
  HarmonyFixture fx(values);
  std::mt19937_64 gen(22);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> sounded;
  for (int step = 0; step < values.song_steps; ++step) {
    for (const int track : {0, 1, 2, 3, 1000, 1001, 1002, 1003}) {
      double g = 60.0 + 1500.0 * unit(gen);
      if (!sounded.empty() && unit(gen) < 0.3)
        g = sounded[static_cast<size_t>(unit(gen) * static_cast<double>(sounded.size()))];
      sounded.push_back(g);
      fx.sound(step, track, g, 0.05 + unit(gen));
    }
  }
  for (const int sound_steps : {400, 3, 250, 1, 399, 60}) {
    for (const int start_step : {0, 17, 200}) {
      for (const int inst : {0, 1}) {
        const double judged = sounded[static_cast<size_t>(start_step * 8 + inst)];
        const ScorePair own = calcScore(fx.composer, judged, start_step, sound_steps, 20.0,
                                        test_asdr, 100.0, 0.7, inst);
        const ScorePair ref = oracle::calcScore(fx.composer, judged, start_step, sound_steps, 20.0,
                                                test_asdr, 100.0, 0.7, inst);
        ASSERT_EQ(numberBits(own.net), numberBits(ref.net))
            << "start " << start_step << " steps " << sound_steps << " inst " << inst;
        ASSERT_EQ(numberBits(own.ratio), numberBits(ref.ratio))
            << "start " << start_step << " steps " << sound_steps << " inst " << inst;
      }
    }
  }
}

// Notes whose envelope falls to exactly +0 long before their window ends:
// the scorer leaves out the silent steps' entries when that changes no bit.
// Each case must still agree with the reference: envelopes silent in the
// hold, in the release, or silent in the hold and rising again (a negative
// release decay), bonuses that make the silent steps' terms NaN, judged
// frequencies that would, a sound map with an infinite volume in the
// silent part, and an infinite interval weight.
// The harmony test values with a song long enough for notes to fall silent
// well before their windows end.
song::SongValues longSongValues() {
  song::SongValues values = testing::harmonyTestValues();
  values.song_steps = 600;
  values.freq_tolerance = 0.006;
  return values;
}

struct SilentTailCase {
  const char* name;
  song::AsdrParams asdr;
  double duration;  // seconds
  bool infinite_volume = false;
  bool infinite_repeat_weight = false;
};

void PrintTo(const SilentTailCase& c, std::ostream* os) { *os << c.name; }

class SilentTails : public ::testing::TestWithParam<SilentTailCase> {};

TEST_P(SilentTails, ScoresAgreeWithTheReference) {
  const SilentTailCase& c = GetParam();
  song::SongValues values = longSongValues();
  if (c.infinite_repeat_weight) values.note_repeat_weight = std::numeric_limits<double>::infinity();
  HarmonyFixture fx(values);
  std::mt19937_64 gen(23);
  const double f = 220.0;
  fillEdgyMap(fx, f, gen);
  if (c.infinite_volume) fx.sound(500, 7, 330.0, std::numeric_limits<double>::infinity());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const double judged : {f, 97.3, 0.0, -f, nan, inf}) {
    for (const int start_step : {-20, 13}) {
      for (const int sound_steps : {599, 120}) {
        for (const double bonus : {0.7, -2.0, nan, inf}) {
          for (const int inst : {0, 1}) {
            const ScorePair own = calcScore(fx.composer, judged, start_step, sound_steps, c.duration, c.asdr,
                                            100.0, bonus, inst);
            const ScorePair ref = oracle::calcScore(fx.composer, judged, start_step, sound_steps, c.duration,
                                                    c.asdr, 100.0, bonus, inst);
            const std::string where = "f " + std::to_string(judged) + " start " + std::to_string(start_step) +
                                      " steps " + std::to_string(sound_steps) + " bonus " +
                                      std::to_string(bonus) + " inst " + std::to_string(inst);
            ASSERT_EQ(numberBits(own.net), numberBits(ref.net)) << where;
            ASSERT_EQ(numberBits(own.ratio), numberBits(ref.ratio)) << where;
          }
        }
      }
    }
  }
  // The search judges its half and quarter notes against the same window,
  // all three reaching into the silent part.
  const library::Random before = fx.rng;
  const HarmonyResult own = findHarmony(fx.composer, 4, 599, c.duration, c.asdr, 90.0, 1200.0, 4, 0);
  fx.rng = before;
  const HarmonyResult ref = oracle::findHarmony(fx.composer, 4, 599, c.duration, c.asdr, 90.0, 1200.0, 4, 0);
  EXPECT_EQ(numberBits(own.frequency), numberBits(ref.frequency));
  EXPECT_EQ(own.length, ref.length);
  EXPECT_EQ(numberBits(own.net), numberBits(ref.net));
  EXPECT_EQ(numberBits(own.ratio), numberBits(ref.ratio));
}

// Scoring a frequency over a window reads off, on its way, its scores over
// fewer steps against other thresholds (the search asks that for its half
// and quarter notes). Every score read off must be what scoring the shorter
// note alone gives, bit for bit, with and without a silent tail, for judged
// frequencies that regather the window, and for bonuses that make the silent
// steps' terms NaN; the full score must not change; and a prefix must be
// read off exactly when it is no longer than the score and its threshold
// puts no tone of its steps on the other side.
TEST(ScorerPrefixes, ReadOffScoresAreTheShorterNotesScores) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Thresholds {
    double full, half, quarter;  // Hz
  };
  // Below every tone but the linger entries (0 Hz), which all three put on
  // the same side; then thresholds among the tones; then unusual ones.
  const Thresholds thresholds[] = {{5.0, 10.0, 20.0}, {100.0, 200.0, 400.0}, {0.0, 0.0, 0.0}, {-1.0, nan, inf}};
  struct Steps {
    int full, half, quarter;
  };
  const Steps step_counts[] = {{300, 150, 75}, {300, 0, 300}, {40, 80, 20}, {1000, -3, 7}};
  const song::AsdrParams silent_soon{0.05, 1.0, 100.0};  // falls to +0 about 60 steps into the release
  std::mt19937_64 gen(24);
  int read_off = 0;
  int other_side = 0;
  for (int map = 0; map < 3; ++map) {
    HarmonyFixture fx(longSongValues());
    const double f = 180.0 + 60.0 * map;
    fillEdgyMap(fx, f, gen);
    for (const double duration : {0.4, 2.0}) {
      const song::AsdrParams& asdr = duration < 1.0 ? test_asdr : silent_soon;
      for (const int start_step : {-7, 21}) {
        for (const double judged : {f, 1.5 * f, 97.3, 0.0, nan, inf}) {
          for (const Thresholds& t : thresholds) {
            for (const Steps& n : step_counts) {
              for (const double bonus : {0.0, 0.7, inf}) {
                ScoreWindow window;
                window.gather(fx.composer, start_step, 300, duration, asdr, map % 2);
                ScoreWindow::Prefix prefixes[2] = {{n.half, t.half}, {n.quarter, t.quarter}};
                const ScorePair own = window.score(fx.composer, judged, n.full, t.full, bonus, prefixes);
                const ScorePair alone = window.score(fx.composer, judged, n.full, t.full, bonus);
                const std::string where = "f " + std::to_string(judged) + " start " + std::to_string(start_step) +
                                          " duration " + std::to_string(duration) + " threshold " +
                                          std::to_string(t.full) + " steps " + std::to_string(n.full) +
                                          " bonus " + std::to_string(bonus);
                ASSERT_EQ(numberBits(own.net), numberBits(alone.net)) << where;
                ASSERT_EQ(numberBits(own.ratio), numberBits(alone.ratio)) << where;
                for (const ScoreWindow::Prefix& prefix : prefixes) {
                  const int steps = window.stepsFor(prefix.steps < 0 ? 0 : prefix.steps);
                  const bool shorter = steps <= window.stepsFor(n.full);
                  if (!prefix.found) {
                    ASSERT_FALSE(shorter && t.full < 50.0 && t.half < 50.0 && t.quarter < 50.0) << where;
                    other_side += shorter ? 1 : 0;
                    continue;
                  }
                  ASSERT_TRUE(shorter) << where;
                  ++read_off;
                  const ScorePair shorter_alone =
                      window.score(fx.composer, judged, prefix.steps, prefix.freq_threshold, bonus);
                  ASSERT_EQ(numberBits(prefix.net), numberBits(shorter_alone.net)) << where << " " << prefix.steps;
                  ASSERT_EQ(numberBits(prefix.ratio), numberBits(shorter_alone.ratio)) << where << " " << prefix.steps;
                }
              }
            }
          }
        }
      }
    }
  }
  // Both outcomes were met.
  EXPECT_GT(read_off, 0);
  EXPECT_GT(other_side, 0);
}

// Numbers that leave the sounding part's terms finite but make a silent
// step's term NaN: only the silent part tells the reference's score from a
// score that leaves it out.
struct SilentEdgeCase {
  const char* name;
  double judged;         // Hz
  double threshold;      // Hz
  double repeat_weight;
  double bonus;
  int start_step;
};

void PrintTo(const SilentEdgeCase& c, std::ostream* os) { *os << c.name; }

class SilentTailEdges : public ::testing::TestWithParam<SilentEdgeCase> {};

TEST_P(SilentTailEdges, ScoreAsTheReferenceDoes) {
  const SilentEdgeCase& c = GetParam();
  song::SongValues values = longSongValues();
  values.note_repeat_weight = c.repeat_weight;
  HarmonyFixture fx(values);
  // 200 Hz while the judged note sounds; 220 Hz and 300 Hz, of the judged
  // note's instrument, only where it has fallen silent (after about 70
  // steps).
  for (int step = 0; step < 60; ++step) fx.sound(step, 0, 200.0, 0.5);
  for (int step = 200; step < 600; ++step) {
    fx.sound(step, 1, 220.0, 0.5);
    fx.sound(step, 2, 300.0, 0.5);
  }
  const song::AsdrParams asdr{0.05, 1.0, 100.0};
  const ScorePair own = calcScore(fx.composer, c.judged, c.start_step, 599, 0.5, asdr, c.threshold, c.bonus, 0);
  const ScorePair ref =
      oracle::calcScore(fx.composer, c.judged, c.start_step, 599, 0.5, asdr, c.threshold, c.bonus, 0);
  EXPECT_TRUE(std::isnan(ref.net));
  EXPECT_EQ(numberBits(own.net), numberBits(ref.net));
  EXPECT_EQ(numberBits(own.ratio), numberBits(ref.ratio));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SilentTailEdges,
    ::testing::Values(
        // Infinite times +0 on the silent steps; finite where it sounds.
        SilentEdgeCase{"InfiniteBonus", 220.0, 100.0, 50.0, std::numeric_limits<double>::infinity(), -2},
        // A unison of the same instrument weighs infinitely, and meets only
        // silent steps.
        SilentEdgeCase{"InfiniteRepeatWeight", 220.0, 100.0, std::numeric_limits<double>::infinity(), 0.0, 0},
        // A negative frequency over a higher tone: the log of a negative
        // number on the silent steps.
        SilentEdgeCase{"NegativeFrequency", -220.0, -1e9, 50.0, 0.0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// At 0.125 s a step: a hold decaying at 50 per second reaches +0 after
// about 120 steps; a release at 100 per second about 60 steps after it
// begins.
INSTANTIATE_TEST_SUITE_P(
    Envelopes, SilentTails,
    ::testing::Values(SilentTailCase{"SilentInAHoldLongerThanTheWindow", {0.05, 50.0, 40.0}, 1000.0},
                      SilentTailCase{"SilentInTheHoldThenTheRelease", {0.05, 50.0, 40.0}, 20.0},
                      SilentTailCase{"SilentInTheRelease", {0.05, 1.0, 100.0}, 0.5},
                      SilentTailCase{"NoRiseAtAll", {0.0, 1.0, 100.0}, 0.5},
                      SilentTailCase{"RisingAgainInTheRelease", {0.05, 200.0, -10.0}, 5.0},
                      SilentTailCase{"InfiniteVolumeInTheSilentPart", {0.05, 1.0, 100.0}, 0.5, true},
                      SilentTailCase{"InfiniteRepeatWeight", {0.05, 1.0, 100.0}, 0.5, false, true},
                      SilentTailCase{"NeverSilent", {0.05, 1.0, 1.0}, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace compose
