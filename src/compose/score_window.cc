#include "compose/score_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "compose/composer.h"
#include "compose/harmony.h"

namespace compose {
namespace {

// The ratio score's floor for the dissonance, so a song without dissonance
// still gives a finite ratio.
constexpr double min_dissonance = 1e-06;

// An interval can fit a frequency ratio only when the two lie within the
// tolerance of each other; this margin on that window covers the rounding
// of the exact test by many orders of magnitude.
constexpr double prefilter_margin = 1e-9;
// Below this tolerance no two intervals of the table are close enough for
// the window search to need more than a few comparisons; above it (never
// in a song) every interval is tested.
constexpr double max_prefilter_tolerance = 0.5;

bool sameBits(double a, double b) {
  std::uint64_t x;
  std::uint64_t y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// The test of one interval: does the frequency ratio lie within the
// tolerance of r, either way up?
bool fits(double f_ratio, double r, double freq_tolerance) {
  double q = f_ratio / r;
  if (q < 1.0) q = 1.0 / q;
  const double f_diff = std::fabs(q - 1.0);
  return f_diff < freq_tolerance;
}

}  // namespace

int ScoreWindow::toneOf(double frequency, bool same_inst) {
  for (int t = static_cast<int>(tones_.size()) - 1; t >= 0; --t) {
    const Tone& tone = tones_[static_cast<size_t>(t)];
    if (tone.same_inst == same_inst && sameBits(tone.frequency, frequency)) return t;
  }
  tones_.push_back(Tone{frequency, same_inst});
  return static_cast<int>(tones_.size()) - 1;
}

void ScoreWindow::gather(const Composer& composer, int p, int n, double d,
                         const synth::AsdrParams& asdr_params, int inst) {
  const driver::SongValues& values = composer.values;
  if (sorted_ratios_.empty()) {
    for (int k = 0; k < harmony_count; ++k)
      sorted_ratios_.push_back(SortedRatio{composer.harmony_list[static_cast<size_t>(k)].ratio, k});
    std::stable_sort(sorted_ratios_.begin(), sorted_ratios_.end(),
                     [](const SortedRatio& a, const SortedRatio& b) { return a.ratio < b.ratio; });
  }
  steps_.clear();
  entries_.clear();
  tones_.clear();
  last_tone_of_track_.clear();
  p_ = p;
  first_ = p > 0 ? p : 0;
  const long long end = static_cast<long long>(p) + n;
  song_last_ = values.song_steps - 1;
  const int last = end < song_last_ ? static_cast<int>(end) : song_last_;
  for (int i = first_; i <= last; ++i) {
    Step step;
    step.new_vol = synth::asdr(asdr_params, d, static_cast<double>(i - p) * values.shortest_note);
    for (const auto& [track, sound] : composer.state.sound_ar[static_cast<size_t>(i)]) {
      const bool same_inst = inst_of_track(track) == inst;
      // A track mostly sounds the same frequency on consecutive steps.
      auto known = std::find_if(last_tone_of_track_.begin(), last_tone_of_track_.end(),
                                [track = track](const auto& e) { return e.first == track; });
      int tone;
      if (known != last_tone_of_track_.end() &&
          sameBits(tones_[static_cast<size_t>(known->second)].frequency, sound.frequency)) {
        tone = known->second;
      } else {
        tone = toneOf(sound.frequency, same_inst);
        if (known != last_tone_of_track_.end())
          known->second = tone;
        else
          last_tone_of_track_.emplace_back(track, tone);
      }
      entries_.push_back(Entry{sound.volume, tone});
    }
    step.entry_end = static_cast<int>(entries_.size());
    step.tone_end = static_cast<int>(tones_.size());
    steps_.push_back(step);
  }
}

int ScoreWindow::stepsFor(int m) const {
  const long long end = static_cast<long long>(p_) + m;
  const long long last = end < song_last_ ? end : song_last_;
  const long long count = last - first_ + 1;
  if (count <= 0) return 0;
  return count < static_cast<long long>(steps_.size()) ? static_cast<int>(count)
                                                       : static_cast<int>(steps_.size());
}

void ScoreWindow::checkMultiple(const Composer& composer, double f_ratio, double r, double k) {
  if (fits(f_ratio, r, composer.values.freq_tolerance)) matches_.push_back(Match{k, r == 1.0});
}

void ScoreWindow::judge(const Composer& composer, const Tone& tone, double f, double x,
                        Verdict& verdict) {
  const driver::SongValues& values = composer.values;
  const double g = tone.frequency;
  const double lower = f < g ? f : g;
  verdict.below = x > lower;
  const double f_ratio = f / g;
  verdict.first_match = static_cast<int>(matches_.size());

  const double tolerance = values.freq_tolerance;
  if (tolerance > 0.0 && tolerance < max_prefilter_tolerance && f_ratio > 0.0 &&
      std::isfinite(f_ratio)) {
    // Only the intervals within the tolerance window around f_ratio can
    // fit; the exact test decides, in table order.
    const double widen = (1.0 + tolerance) * (1.0 + prefilter_margin);
    const double low = f_ratio / widen;
    const double high = f_ratio * widen;
    auto it = std::lower_bound(sorted_ratios_.begin(), sorted_ratios_.end(), low,
                               [](const SortedRatio& s, double v) { return s.ratio < v; });
    int near[harmony_count];
    int near_count = 0;
    for (; it != sorted_ratios_.end() && it->ratio <= high; ++it) near[near_count++] = it->index;
    std::sort(near, near + near_count);
    for (int k = 0; k < near_count; ++k) {
      const Interval& interval = composer.harmony_list[static_cast<size_t>(near[k])];
      checkMultiple(composer, f_ratio, interval.ratio, interval.weight);
    }
  } else if (tolerance > 0.0) {
    for (const Interval& interval : composer.harmony_list)
      checkMultiple(composer, f_ratio, interval.ratio, interval.weight);
  }
  if (tone.same_inst) checkMultiple(composer, f_ratio, 1.0, values.note_repeat_weight);

  verdict.match_count = static_cast<int>(matches_.size()) - verdict.first_match;
  verdict.dissonant = verdict.match_count == 0 && !verdict.below;
  if (verdict.dissonant) {
    const double adjusted_ratio = f_ratio >= 1.0 ? f_ratio : 1.0 / f_ratio;
    verdict.log_ratio = std::log(1.0 + adjusted_ratio);
  }
}

ScorePair ScoreWindow::score(const Composer& composer, double f, int steps, double x, double b) {
  const driver::SongValues& values = composer.values;
  const int step_count = std::clamp(steps, 0, static_cast<int>(steps_.size()));
  const int tone_count = step_count > 0 ? steps_[static_cast<size_t>(step_count - 1)].tone_end : 0;
  if (verdicts_.size() < static_cast<size_t>(tone_count))
    verdicts_.resize(static_cast<size_t>(tone_count));
  matches_.clear();
  for (int t = 0; t < tone_count; ++t)
    judge(composer, tones_[static_cast<size_t>(t)], f, x, verdicts_[static_cast<size_t>(t)]);

  const double f_threshold_score = values.f_threshold_score;
  const double dis_value = values.dis_value;
  double cons_sum = 0.0;
  double dis_sum = 0.0;
  double biggest_unity_val = 0.0;
  int e = 0;
  for (int s = 0; s < step_count; ++s) {
    const Step& step = steps_[static_cast<size_t>(s)];
    const double new_vol = step.new_vol;
    cons_sum = cons_sum + b * new_vol;
    for (; e < step.entry_end; ++e) {
      const Entry& entry = entries_[static_cast<size_t>(e)];
      const Verdict& verdict = verdicts_[static_cast<size_t>(entry.tone)];
      const double w = entry.volume;
      if (verdict.dissonant) {
        dis_sum = dis_sum + w * new_vol / verdict.log_ratio * dis_value;
        continue;
      }
      for (int m = 0; m < verdict.match_count; ++m) {
        const Match& match = matches_[static_cast<size_t>(verdict.first_match + m)];
        double sc = w * new_vol * match.weight;
        // Unisons with the same instrument count once: only the loudest
        // counts, and every quieter one takes itself back off.
        if (match.unison) {
          if (sc > biggest_unity_val) {
            cons_sum = cons_sum - biggest_unity_val;
            biggest_unity_val = sc;
          } else {
            sc = -sc;
          }
        }
        if (verdict.below) sc = sc * f_threshold_score;
        cons_sum = cons_sum + sc;
      }
    }
  }
  const double neg_dis = -dis_sum;
  const double denominator = neg_dis > min_dissonance ? neg_dis : min_dissonance;
  return ScorePair{cons_sum + dis_sum, cons_sum / denominator};
}

}  // namespace compose
