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
  auto pair = [](int num, int den, double weight) {
    return Interval{static_cast<double>(num) / static_cast<double>(den), weight};
  };
  return HarmonyList{{
      pair(4, 3, values.perfect_4th_weight),
      pair(3, 4, values.perfect_4th_weight),
      pair(3, 2, values.perfect_5th_weight),
      pair(2, 3, values.perfect_5th_weight),
      pair(5, 3, major_sixth_weight),
      pair(3, 5, major_sixth_weight),
      pair(5, 4, discordant_base_weight + 20.0 * discord),
      pair(4, 5, discordant_base_weight + 20.0 * discord),
      pair(6, 5, discordant_base_weight + 30.0 * discord),
      pair(5, 6, discordant_base_weight + 30.0 * discord),
      pair(5, 2, major_tenth_weight),
      pair(2, 5, major_tenth_weight),
      pair(7, 2, seventh_harmonic_weight),
      pair(2, 7, seventh_harmonic_weight),
      pair(7, 3, discordant_base_weight + 21.0 * discord),
      pair(3, 7, discordant_base_weight + 21.0 * discord),
      pair(7, 4, discordant_base_weight + 28.0 * discord),
      pair(4, 7, discordant_base_weight + 28.0 * discord),
      pair(2, 1, values.octave_weight),
      pair(1, 2, values.octave_weight),
      pair(3, 1, twelfth_weight),
      pair(1, 3, twelfth_weight),
      pair(4, 1, double_octave_weight),
      pair(1, 4, double_octave_weight),
      pair(5, 1, seventeenth_weight),
      pair(1, 5, seventeenth_weight),
  }};
}

double calcFreqThreshold(const Composer& composer, const song::AsdrParams& asdr_params,
                         double duration) {
  return (duration + asdr_params.rise) * composer.values.f_threshold_base;
}

ScorePair calcScore(const Composer& composer, double frequency, int start_step, int sound_steps,
                    double duration, const song::AsdrParams& asdr_params, double freq_threshold,
                    double envelope_bonus, int inst) {
  if (composer.scoring.calc_score)
    return composer.scoring.calc_score(composer, frequency, start_step, sound_steps, duration,
                                       asdr_params, freq_threshold, envelope_bonus, inst);
  ScoreWindow& window = composer.score_window;
  window.gather(composer, start_step, sound_steps, duration, asdr_params, inst);
  return window.score(composer, frequency, window.stepsFor(sound_steps), freq_threshold,
                      envelope_bonus);
}

}  // namespace compose
