// The straightforward harmony scorer and frequency search, kept as the
// reference the program's own versions must agree with bit for bit: every
// sounding entry is compared with every interval by division, the logarithm
// is taken afresh for every dissonant entry, and the candidate sets are
// merged and scored one candidate at a time. Tests and benchmarks plug these
// into a Composer's scoring hooks to compose whole songs with them.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "compose/composer.h"
#include "compose/frequency_choice.h"
#include "compose/harmony.h"
#include "library/errors.h"
#include "song/envelope.h"

namespace compose::oracle {

namespace detail {

// The ratio score's floor for the dissonance.
constexpr double min_dissonance = 1e-06;

// Holds running sums over every sounding entry that calcScore scans. calcScore sets new_vol for
// each step, and doSound sets w, f_ratio, below and harmony_found for each entry before
// checkMultiple reads them.
struct ScoreAccumulator {
  const Composer& composer;
  double frequency;       // Hz, the judged frequency
  double freq_threshold;  // Hz
  int inst;               // the judged note's instrument

  // calcScore returns cons_sum + dis_sum as the net score, and uses -dis_sum, floored at
  // min_dissonance, as the ratio's denominator.
  double cons_sum = 0.0;
  double dis_sum = 0.0;
  double biggest_unity_val = 0.0;

  double new_vol = 0.0;
  double w = 0.0;
  double f_ratio = 0.0;
  bool below = false;
  bool harmony_found = false;

  void checkMultiple(double ratio, double weight) {
    // The quotient is folded to at least 1, so being twice the interval or half of it both give
    // f_diff 1. For example, f_ratio 1.5 against ratio 1.5 gives 0, a match, while f_ratio 3
    // against ratio 1.5 gives 1.
    double q = f_ratio / ratio;
    if (q < 1.0) q = 1.0 / q;
    const double f_diff = std::fabs(q - 1.0);
    // Because the test is written as a negation, a NaN difference counts as no match.
    if (!(f_diff < composer.values.freq_tolerance)) return;
    harmony_found = true;
    double s = w * new_vol * weight;
    // Only the loudest unison adds to the score; quieter unisons count against it. Unisons of 0.4,
    // then 0.6, then 0.3 leave cons_sum at 0.4, then 0.6 (the old 0.4 is taken out), then 0.3.
    if (ratio == 1.0) {
      if (s > biggest_unity_val) {
        cons_sum = cons_sum - biggest_unity_val;
        biggest_unity_val = s;
      } else {
        s = -s;
      }
    }
    // The threshold factor is applied after any unison sign flip, so a quieter unison below the
    // threshold subtracts the scaled value.
    if (below) s = s * composer.values.f_threshold_score;
    cons_sum = cons_sum + s;
  }

  void doSound(int track, const SoundPair& sound) {
    const double g = sound.frequency;
    w = sound.volume;
    const double lower = frequency < g ? frequency : g;
    // An entry counts as below when the lower of the two frequencies is under the threshold.
    below = freq_threshold > lower;
    f_ratio = frequency / g;
    harmony_found = false;
    for (const Interval& interval : composer.harmony_list)
      checkMultiple(interval.ratio, interval.weight);
    // Entries of the judged note's own instrument are tested once more as a unison, with
    // note_repeat_weight.
    if (inst_of_track(track) == inst) checkMultiple(1.0, composer.values.note_repeat_weight);
    // Only entries that match no interval and are not below the threshold add dissonance.
    // adjusted_ratio is at least 1, so the logarithm is at least log 2.
    if (!harmony_found && !below) {
      const double adjusted_ratio = f_ratio >= 1.0 ? f_ratio : 1.0 / f_ratio;
      dis_sum = dis_sum + w * new_vol / std::log(1.0 + adjusted_ratio) *
                              composer.values.dis_value;
    }
  }
};

// NaN frequencies sort before every number, and two NaNs compare equal, so stable_sort keeps them
// in their input order.
inline bool frequencyBefore(const Candidate& a, const Candidate& b) {
  const bool a_nan = std::isnan(a.frequency);
  const bool b_nan = std::isnan(b.frequency);
  if (a_nan || b_nan) return a_nan && !b_nan;
  return a.frequency < b.frequency;
}

// Writes ratio * sounding_freq at index possible_freq_count if it lies strictly between low_freq
// and high_freq. The scratch buffer doubles when full (starting at 1 when empty) and only grows
// here, so entries past the count can be values left from earlier searches.
inline int runMultiple(std::vector<Candidate>& scratch, const SearchNote& note, double ratio,
                       double sounding_freq, double weight, int possible_freq_count) {
  const double new_freq = ratio * sounding_freq;
  if (!(note.low_freq < new_freq && new_freq < note.high_freq)) return possible_freq_count;
  if (static_cast<size_t>(possible_freq_count) == scratch.size())
    scratch.resize(std::max<size_t>(1, scratch.size() * 2));
  scratch[static_cast<size_t>(possible_freq_count)] = Candidate{new_freq, weight};
  return possible_freq_count + 1;
}

}  // namespace detail

inline ScorePair calcScore(const Composer& composer, double frequency, int start_step,
                           int sound_steps, double duration, const song::AsdrParams& asdr_params,
                           double freq_threshold, double envelope_bonus, int inst) {
  const song::SongValues& values = composer.values;
  detail::ScoreAccumulator acc{composer, frequency, freq_threshold, inst};
  const int first = start_step > 0 ? start_step : 0;
  // The end is summed in long long so that start_step + sound_steps cannot overflow int. Steps are
  // clipped to [0, song_steps - 1]; for example, start -2 with 5 steps scans steps 0 to 3.
  const long long end = static_cast<long long>(start_step) + sound_steps;
  const int last = end < values.song_steps - 1 ? static_cast<int>(end) : values.song_steps - 1;
  for (int i = first; i <= last; ++i) {
    // The envelope is read at the seconds elapsed since the note's start, using shortest_note
    // seconds per step.
    acc.new_vol = song::asdr(asdr_params, duration,
                             static_cast<double>(i - start_step) * values.shortest_note);
    acc.cons_sum = acc.cons_sum + envelope_bonus * acc.new_vol;
    for (const auto& [track, sound] : composer.state.sound_ar[static_cast<size_t>(i)])
      acc.doSound(track, sound);
  }
  // For example, cons 2 and dis -0.5 give net 1.5 and ratio 4. With dis 0 the ratio is 2 / 1e-06 =
  // 2e6.
  const double neg_dis = -acc.dis_sum;
  const double denominator = neg_dis > detail::min_dissonance ? neg_dis : detail::min_dissonance;
  return ScorePair{acc.cons_sum + acc.dis_sum, acc.cons_sum / denominator};
}

inline int addSoundElement(Composer& composer, const SearchNote& note, int step,
                           int possible_freq_count) {
  const song::SongValues& values = composer.values;
  const double new_vol =
      song::asdr(note.asdr_params, note.duration,
                 static_cast<double>(step - note.start_step) * values.shortest_note);
  // Steps at or before 0, and at or past song_steps, add no candidates.
  if (step <= 0 || step >= values.song_steps) return possible_freq_count;
  std::vector<Candidate>& scratch = composer.search.freq_list_scratch;
  for (const auto& [track, sound] : composer.state.sound_ar[static_cast<size_t>(step)]) {
    const double weight = new_vol * sound.volume;
    for (const Interval& interval : composer.harmony_list)
      possible_freq_count = detail::runMultiple(scratch, note, interval.ratio, sound.frequency,
                                                weight, possible_freq_count);
    // Unison candidates are added only when the note does not start on its parent's step.
    if (note.parent_step != note.start_step)
      possible_freq_count =
          detail::runMultiple(scratch, note, 1.0, sound.frequency, weight, possible_freq_count);
  }
  return possible_freq_count;
}

// The three sets sit one after another in the scratch buffer. The quarter set holds the parent
// step's candidates, plus the first quarter of the span when start is a multiple of 4. The half
// set holds the first half when start is even, and the full set holds the whole span. For example,
// start 8 with 8 steps scans steps 8..10, then 8..12, then 8..16.
inline CandidateCounts collectCandidates(Composer& composer, const SearchNote& note) {
  CandidateCounts counts;
  const int start = note.start_step;
  const int steps = note.sound_steps;
  int count = oracle::addSoundElement(composer, note, note.parent_step, 0);
  if (start % 4 == 0)
    for (int i = start; i <= start + steps / 4; ++i)
      count = oracle::addSoundElement(composer, note, i, count);
  counts.quarter = count;
  if (start % 2 == 0)
    for (int i = start; i <= start + steps / 2; ++i)
      count = oracle::addSoundElement(composer, note, i, count);
  counts.half = count - counts.quarter;
  for (int i = start; i <= start + steps; ++i)
    count = oracle::addSoundElement(composer, note, i, count);
  counts.full = count - counts.quarter - counts.half;
  return counts;
}

// Sorts by frequency, then folds each next candidate into the running merged one while their ratio
// is within 1.5 times the tolerance. Merging uses a weight-weighted mean: with tolerance 0.01, 200
// Hz and 201 Hz of weight 1 give 200.5 Hz of weight 2. The results are written to the front of the
// span, and their count is returned.
inline int combine(std::span<Candidate> candidates, double freq_tolerance) {
  if (candidates.empty()) return 0;
  std::stable_sort(candidates.begin(), candidates.end(), detail::frequencyBefore);
  const double merge_tolerance = 1.5 * freq_tolerance;
  int out = 0;
  Candidate current = candidates[0];
  for (size_t k = 1; k < candidates.size(); ++k) {
    const Candidate next = candidates[k];
    double f_ratio = next.frequency / current.frequency;
    if (f_ratio < 1.0) f_ratio = 1.0 / f_ratio;
    const double f_diff = std::fabs(f_ratio - 1.0);
    if (f_diff < merge_tolerance) {
      const double vol_sum = next.weight + current.weight;
      const double f_new = (current.frequency * current.weight + next.frequency * next.weight) /
                           vol_sum;
      current = Candidate{f_new, vol_sum};
    } else {
      candidates[static_cast<size_t>(out++)] = current;
      current = next;
    }
  }
  candidates[static_cast<size_t>(out++)] = current;
  return out;
}

// Appends every candidate scored as a note of the same start sounding
// `sound_steps` steps, with `freq_threshold` (Hz).
inline void scoreFreqArray(const Composer& composer, const SearchNote& note,
                           std::span<const Candidate> candidates, int sound_steps,
                           double freq_threshold, std::vector<ScoredCandidate>& out) {
  for (const Candidate& candidate : candidates) {
    const ScorePair score =
        oracle::calcScore(composer, candidate.frequency, note.start_step, sound_steps,
                          note.duration, note.asdr_params, freq_threshold, 0.0, note.inst);
    const double net = score.net > 0.0 ? score.net : 0.0;
    out.push_back(ScoredCandidate{candidate.frequency, sound_steps, net, score.ratio});
  }
}

inline HarmonyResult findHarmony(Composer& composer, int start_step, int sound_steps,
                                 double duration, const song::AsdrParams& asdr_params,
                                 double low_freq, double high_freq, int parent_step, int inst) {
  if (sound_steps < 1)
    throw library::InvalidArgument("findHarmony: length " + std::to_string(sound_steps) +
                                   " steps, must be at least 1");
  const SearchNote note{start_step, sound_steps, duration, asdr_params,
                        low_freq, high_freq, parent_step, inst};
  // The half and quarter sets are scored with half and quarter of sound_steps, and with twice and
  // four times this threshold.
  const double f_threshold = (duration + asdr_params.rise) * composer.values.f_threshold_base;

  const CandidateCounts counts = oracle::collectCandidates(composer, note);
  // The spans view the shared scratch buffer, using the counts as section bounds, so each combine
  // call rewrites only its own section.
  const std::span<Candidate> scratch(composer.search.freq_list_scratch);
  const std::span<Candidate> quarter_set = scratch.subspan(0, static_cast<size_t>(counts.quarter));
  const std::span<Candidate> half_set =
      scratch.subspan(static_cast<size_t>(counts.quarter), static_cast<size_t>(counts.half));
  const std::span<Candidate> full_set = scratch.subspan(
      static_cast<size_t>(counts.quarter + counts.half), static_cast<size_t>(counts.full));

  const double freq_tolerance = composer.values.freq_tolerance;
  const int full_count = oracle::combine(full_set, freq_tolerance);
  const int half_count = oracle::combine(half_set, freq_tolerance);
  const int quarter_count = oracle::combine(quarter_set, freq_tolerance);

  // Candidates are scored in the order full, half, quarter. That order decides which candidate a
  // given draw lands on.
  std::vector<ScoredCandidate> combined_array;
  combined_array.reserve(static_cast<size_t>(full_count + half_count + quarter_count));
  oracle::scoreFreqArray(composer, note, full_set.first(static_cast<size_t>(full_count)),
                         sound_steps, f_threshold, combined_array);
  oracle::scoreFreqArray(composer, note, half_set.first(static_cast<size_t>(half_count)),
                         sound_steps / 2, 2.0 * f_threshold, combined_array);
  oracle::scoreFreqArray(composer, note, quarter_set.first(static_cast<size_t>(quarter_count)),
                         sound_steps / 4, 4.0 * f_threshold, combined_array);

  double total_score = 0.0;
  for (const ScoredCandidate& c : combined_array) total_score = total_score + c.net;

  // One draw, spent by subtracting each candidate's share net / total. For nets 1 and 3 with a
  // draw of 0.5, the first share leaves 0.25 and the second leaves -0.5, so index 1 is picked. A
  // draw of 0, or a draw left over after the last candidate (as when every net is 0), gives i =
  // -1.
  double rand = composer.rng.uniformFloat();
  int i = -1;
  const int candidate_count = static_cast<int>(combined_array.size());
  while (rand > 0.0) {
    i = i + 1;
    if (i < candidate_count) {
      const double net = combined_array[static_cast<size_t>(i)].net;
      const double prob = net > 0.0 ? net / total_score : 0.0;
      rand = rand - prob;
    } else {
      i = -1;
      rand = -1.0;
    }
  }
  // A net of -10 marks that no frequency was chosen.
  if (i < 0) return HarmonyResult{1.0, 0.0, 0, -10.0, 0.0};

  const ScoredCandidate& final_choice = combined_array[static_cast<size_t>(i)];
  // The length is scaled from the chosen set's step count. For example, duration 0.5 over 8 steps
  // with a half-set length of 4 gives 0.25.
  const double new_note_len =
      static_cast<double>(final_choice.length) * duration / static_cast<double>(sound_steps);
  return HarmonyResult{final_choice.frequency, new_note_len, final_choice.length,
                       final_choice.net, final_choice.ratio};
}

// Makes `composer` score and search with the reference versions above.
inline void useOracle(Composer& composer) {
  // Only these two hooks change, so the rest of composing stays the same while scoring and
  // searching use the reference versions.
  composer.scoring.calc_score = &oracle::calcScore;
  composer.scoring.find_harmony = &oracle::findHarmony;
}

}  // namespace compose::oracle
