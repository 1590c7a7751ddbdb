/*
 * Builds the weighted table of consonant intervals, the frequency below which a pair counts at
 * reduced strength, and the score of a candidate note. calcScore hands the whole job to the
 * configured scoring hook when one is set. Otherwise it fills the search's shared score window for
 * the covered steps, then scores the frequency against it, so calls that share one window must not
 * overlap.
 */
#include "compose/harmony.h"

namespace compose {

namespace {

// Weights of the intervals that the configuration does not set.
constexpr double major_sixth_weight = 72.0;
constexpr double major_tenth_weight = 40.0;
constexpr double seventh_harmonic_weight = 28.0;
constexpr double twelfth_weight = 32.0;
constexpr double double_octave_weight = -10.0;
constexpr double seventeenth_weight = -40.0;
// The thirds, sixths and sevenths start from this weight; discord shifts them.
constexpr double discordant_base_weight = 100.0;

}  // namespace

HarmonyList makeHarmonyList(const song::SongValues& values) {
  const double discord = values.discord;
  // Each interval enters the table upwards (upper / lower), then downwards.
  struct IntervalEntry {
    int upper;
    int lower;
    double weight;
  };
  // Each entry yields two list slots: the ratio upper/lower, then its inverse, with the same
  // weight. For example {3, 2} gives 1.5, then 0.666…. With discord 0.5, the major third 5/4
  // weighs 100 + 20 × 0.5 = 110.
  const IntervalEntry intervals[harmony_count / 2] = {
      {4, 3, values.perfect_4th_weight},
      {3, 2, values.perfect_5th_weight},
      {5, 3, major_sixth_weight},
      {5, 4, discordant_base_weight + 20.0 * discord},
      {6, 5, discordant_base_weight + 30.0 * discord},
      {5, 2, major_tenth_weight},
      {7, 2, seventh_harmonic_weight},
      {7, 3, discordant_base_weight + 21.0 * discord},
      {7, 4, discordant_base_weight + 28.0 * discord},
      {2, 1, values.octave_weight},
      {3, 1, twelfth_weight},
      {4, 1, double_octave_weight},
      {5, 1, seventeenth_weight},
  };
  HarmonyList list;
  size_t k = 0;
  for (const IntervalEntry& interval : intervals) {
    list[k++] = Interval{static_cast<double>(interval.upper) / static_cast<double>(interval.lower), interval.weight};
    list[k++] = Interval{static_cast<double>(interval.lower) / static_cast<double>(interval.upper), interval.weight};
  }
  return list;
}

double calcFreqThreshold(const Composer& composer, const song::AsdrParams& asdr_params,
                         double duration) {
  // The threshold grows linearly with the held time plus the rise. For example, 0.5 s held with a
  // 0.1 s rise gives 0.6 × f_threshold_base.
  return (duration + asdr_params.rise) * composer.values.f_threshold_base;
}

ScorePair calcScore(const Composer& composer, double frequency, int start_step, int sound_steps,
                    double duration, const song::AsdrParams& asdr_params, double freq_threshold,
                    double envelope_bonus, int inst) {
  // A set hook replaces the built-in scoring entirely, and its result is returned unchanged.
  if (composer.scoring.calc_score)
    return composer.scoring.calc_score(composer, frequency, start_step, sound_steps, duration,
                                       asdr_params, freq_threshold, envelope_bonus, inst);
  ScoreWindow& window = composer.search.score_window;
  // The window must be gathered for this note's steps and instrument before score reads it.
  window.gather(composer, start_step, sound_steps, duration, asdr_params, inst);
  return window.score(composer, frequency, window.stepsFor(sound_steps), freq_threshold,
                      envelope_bonus);
}

}  // namespace compose
