#include "compose/harmony.h"

#include <cmath>

namespace compose {

namespace {

// The ratio score's floor for the dissonance, so a song without dissonance
// still gives a finite ratio.
constexpr double min_dissonance = 1e-06;

// Weights of the intervals that the configuration does not set.
constexpr double major_sixth_weight = 72.0;
constexpr double major_tenth_weight = 40.0;
constexpr double seventh_harmonic_weight = 28.0;
constexpr double twelfth_weight = 32.0;
constexpr double double_octave_weight = -10.0;
constexpr double seventeenth_weight = -40.0;
// The thirds, sixths and sevenths start from this weight; discord shifts them.
constexpr double discordant_base_weight = 100.0;

// The running sums of one calcScore call and what it judges.
struct ScoreAccumulator {
  const Composer& composer;
  double f;     // Hz, the judged frequency
  double x;     // Hz, the threshold
  int inst;     // the judged note's instrument

  double cons_sum = 0.0;
  double dis_sum = 0.0;
  double biggest_unity_val = 0.0;

  // Per sounding entry.
  double new_vol = 0.0;
  double w = 0.0;
  double f_ratio = 0.0;
  bool below = false;
  bool harmony_found = false;

  void checkMultiple(double r, double k) {
    double q = f_ratio / r;
    if (q < 1.0) q = 1.0 / q;
    const double f_diff = std::fabs(q - 1.0);
    if (!(f_diff < composer.values.freq_tolerance)) return;
    harmony_found = true;
    double s = w * new_vol * k;
    // Unisons with the same instrument count once: only the loudest counts,
    // and every quieter one takes itself back off.
    if (r == 1.0) {
      if (s > biggest_unity_val) {
        cons_sum = cons_sum - biggest_unity_val;
        biggest_unity_val = s;
      } else {
        s = -s;
      }
    }
    if (below) s = s * composer.values.f_threshold_score;
    cons_sum = cons_sum + s;
  }

  void doSound(int track, const SoundPair& sound) {
    const double g = sound.frequency;
    w = sound.volume;
    const double lower = f < g ? f : g;
    below = x > lower;
    f_ratio = f / g;
    harmony_found = false;
    for (const Interval& interval : composer.harmony_list)
      checkMultiple(interval.ratio, interval.weight);
    if (inst_of_track(track) == inst) checkMultiple(1.0, composer.values.note_repeat_weight);
    if (!harmony_found && !below) {
      const double adjusted_ratio = f_ratio >= 1.0 ? f_ratio : 1.0 / f_ratio;
      dis_sum = dis_sum + w * new_vol / std::log(1.0 + adjusted_ratio) *
                              composer.values.dis_value;
    }
  }
};

}  // namespace

HarmonyList makeHarmonyList(const driver::SongValues& values) {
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

double calcFreqThreshold(const Composer& composer, const synth::AsdrParams& asdr_params,
                         double duration) {
  return (duration + asdr_params.rise) * composer.values.f_threshold_base;
}

ScorePair calcScore(const Composer& composer, double f, int p, int n, double d,
                    const synth::AsdrParams& asdr_params, double x, double b, int inst) {
  const driver::SongValues& values = composer.values;
  ScoreAccumulator acc{composer, f, x, inst};
  const int first = p > 0 ? p : 0;
  const long long end = static_cast<long long>(p) + n;
  const int last = end < values.song_steps - 1 ? static_cast<int>(end) : values.song_steps - 1;
  for (int i = first; i <= last; ++i) {
    acc.new_vol = synth::asdr(asdr_params, d, static_cast<double>(i - p) * values.shortest_note);
    acc.cons_sum = acc.cons_sum + b * acc.new_vol;
    for (const auto& [track, sound] : composer.state.sound_ar[static_cast<size_t>(i)])
      acc.doSound(track, sound);
  }
  const double neg_dis = -acc.dis_sum;
  const double denominator = neg_dis > min_dissonance ? neg_dis : min_dissonance;
  return ScorePair{acc.cons_sum + acc.dis_sum, acc.cons_sum / denominator};
}

}  // namespace compose
