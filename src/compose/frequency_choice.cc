#include "compose/frequency_choice.h"

#include <algorithm>
#include <cmath>

#include "compose/harmony.h"
#include "library/errors.h"

namespace compose {

namespace {

// What findHarmony gives when no candidate is drawn.
constexpr HarmonyResult no_choice{1.0, 0.0, 0, -10.0, 0.0};

// Close candidates merge within this many frequency tolerances.
constexpr double merge_tolerance_factor = 1.5;

// The half and quarter sets judge against a threshold this many times higher.
constexpr double half_threshold_factor = 2.0;
constexpr double quarter_threshold_factor = 4.0;

// Ascending frequency as a total order: NaN equals NaN and lies below every
// number, so the sort is defined whatever a merge produced.
bool frequencyBefore(const Candidate& a, const Candidate& b) {
  const bool a_nan = std::isnan(a.frequency);
  const bool b_nan = std::isnan(b.frequency);
  if (a_nan || b_nan) return a_nan && !b_nan;
  return a.frequency < b.frequency;
}

// Appends one candidate, growing the buffer rather than losing it.
int runMultiple(std::vector<Candidate>& scratch, const SearchNote& note, double r, double g,
                double weight, int possible_freq_count) {
  const double new_freq = r * g;
  if (!(note.lo < new_freq && new_freq < note.hi)) return possible_freq_count;
  if (static_cast<size_t>(possible_freq_count) == scratch.size())
    scratch.resize(std::max<size_t>(1, scratch.size() * 2));
  scratch[static_cast<size_t>(possible_freq_count)] = Candidate{new_freq, weight};
  return possible_freq_count + 1;
}

// Scores every candidate as a note of length `m` steps with threshold `x`
// against the steps gathered in `window` (gathered for at least m steps).
void scoreGathered(const Composer& composer, ScoreWindow& window,
                   std::span<const Candidate> candidates, int m, double x,
                   std::vector<ScoredCandidate>& out) {
  const int steps = window.stepsFor(m);
  for (const Candidate& candidate : candidates) {
    const ScorePair score = window.score(composer, candidate.frequency, steps, x, 0.0);
    // An undefined score counts as no score at all.
    const double net = score.net > 0.0 ? score.net : 0.0;
    out.push_back(ScoredCandidate{candidate.frequency, m, net, score.ratio});
  }
}

}  // namespace

int addSoundElement(Composer& composer, const SearchNote& note, int i, int possible_freq_count) {
  const driver::SongValues& values = composer.values;
  const double new_vol = synth::asdr(note.asdr_params, note.d,
                                     static_cast<double>(i - note.p) * values.shortest_note);
  // Step 0 offers nothing to build on, nor do steps outside the song.
  if (i <= 0 || i >= values.song_steps) return possible_freq_count;
  std::vector<Candidate>& scratch = composer.freq_list_scratch;
  for (const auto& [track, sound] : composer.state.sound_ar[static_cast<size_t>(i)]) {
    const double weight = new_vol * sound.volume;
    for (const Interval& interval : composer.harmony_list)
      possible_freq_count =
          runMultiple(scratch, note, interval.ratio, sound.frequency, weight, possible_freq_count);
    // A note may repeat a sounding frequency, but not its own parent's.
    if (note.pp != note.p)
      possible_freq_count =
          runMultiple(scratch, note, 1.0, sound.frequency, weight, possible_freq_count);
  }
  return possible_freq_count;
}

CandidateCounts collectCandidates(Composer& composer, const SearchNote& note) {
  CandidateCounts counts;
  int count = addSoundElement(composer, note, note.pp, 0);
  // Truncating remainders: -4 starts a quarter, -2 does not.
  if (note.p % 4 == 0)
    for (int i = note.p; i <= note.p + note.n / 4; ++i)
      count = addSoundElement(composer, note, i, count);
  counts.quarter = count;
  if (note.p % 2 == 0)
    for (int i = note.p; i <= note.p + note.n / 2; ++i)
      count = addSoundElement(composer, note, i, count);
  counts.half = count - counts.quarter;
  for (int i = note.p; i <= note.p + note.n; ++i) count = addSoundElement(composer, note, i, count);
  counts.full = count - counts.quarter - counts.half;
  return counts;
}

int combine(std::span<Candidate> candidates, double freq_tolerance) {
  if (candidates.empty()) return 0;
  std::stable_sort(candidates.begin(), candidates.end(), frequencyBefore);
  const double merge_tolerance = merge_tolerance_factor * freq_tolerance;
  int out = 0;
  Candidate current = candidates[0];
  for (size_t k = 1; k < candidates.size(); ++k) {
    const Candidate next = candidates[k];
    double f_ratio = next.frequency / current.frequency;
    if (f_ratio < 1.0) f_ratio = 1.0 / f_ratio;
    const double f_diff = std::fabs(f_ratio - 1.0);
    if (f_diff < merge_tolerance) {
      // Chained: the merged candidate is what the next one is compared with.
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

void scoreFreqArray(const Composer& composer, const SearchNote& note,
                    std::span<const Candidate> candidates, int m, double x,
                    std::vector<ScoredCandidate>& out) {
  ScoreWindow& window = composer.score_window;
  window.gather(composer, note.p, m, note.d, note.asdr_params, note.inst);
  scoreGathered(composer, window, candidates, m, x, out);
}

HarmonyResult findHarmony(Composer& composer, int p, int n, double d,
                          const synth::AsdrParams& asdr_params, double lo, double hi, int pp,
                          int inst) {
  if (composer.scoring.find_harmony)
    return composer.scoring.find_harmony(composer, p, n, d, asdr_params, lo, hi, pp, inst);
  if (n < 1) throw library::InvalidArgument("findHarmony: length " + std::to_string(n) +
                                            " steps, must be at least 1");
  const SearchNote note{p, n, d, asdr_params, lo, hi, pp, inst};
  const double f_threshold = calcFreqThreshold(composer, asdr_params, d);

  const CandidateCounts counts = collectCandidates(composer, note);
  const std::span<Candidate> scratch(composer.freq_list_scratch);
  const std::span<Candidate> quarter_set = scratch.subspan(0, static_cast<size_t>(counts.quarter));
  const std::span<Candidate> half_set =
      scratch.subspan(static_cast<size_t>(counts.quarter), static_cast<size_t>(counts.half));
  const std::span<Candidate> full_set = scratch.subspan(
      static_cast<size_t>(counts.quarter + counts.half), static_cast<size_t>(counts.full));

  const double freq_tolerance = composer.values.freq_tolerance;
  const int full_count = combine(full_set, freq_tolerance);
  const int half_count = combine(half_set, freq_tolerance);
  const int quarter_count = combine(quarter_set, freq_tolerance);

  std::vector<ScoredCandidate> combined_array;
  combined_array.reserve(static_cast<size_t>(full_count + half_count + quarter_count));
  // The half and quarter notes cover the first steps of the full note, with
  // the same envelope: one gathering serves all three sets.
  ScoreWindow& window = composer.score_window;
  window.gather(composer, p, n, d, asdr_params, inst);
  scoreGathered(composer, window, full_set.first(static_cast<size_t>(full_count)), n,
                f_threshold, combined_array);
  scoreGathered(composer, window, half_set.first(static_cast<size_t>(half_count)), n / 2,
                half_threshold_factor * f_threshold, combined_array);
  scoreGathered(composer, window, quarter_set.first(static_cast<size_t>(quarter_count)), n / 4,
                quarter_threshold_factor * f_threshold, combined_array);

  // sumScore
  double total_score = 0.0;
  for (const ScoredCandidate& c : combined_array) total_score = total_score + c.net;

  // One draw walks the candidates, each taking its share of the total.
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
  if (i < 0) return no_choice;

  const ScoredCandidate& final_choice = combined_array[static_cast<size_t>(i)];
  const double new_note_len =
      static_cast<double>(final_choice.length) * d / static_cast<double>(n);
  return HarmonyResult{final_choice.frequency, new_note_len, final_choice.length,
                       final_choice.net, final_choice.ratio};
}

}  // namespace compose
