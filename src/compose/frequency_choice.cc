#include "compose/frequency_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compose/harmony.h"
#include "library/errors.h"

namespace compose {

namespace {

// What findHarmony gives when no candidate is drawn.
constexpr HarmonyResult no_choice{1.0, 0.0, 0, -10.0, 0.0};

// Close candidates merge within this many frequency tolerances.
constexpr double merge_tolerance_factor = 1.5;

// The margin by which a pair must lie inside or outside the merge tolerance
// for the quick test to decide it: far beyond the rounding of the ratio.
constexpr double merge_margin = 1e-9;
// Above this merge tolerance (never in a song) every pair takes the exact test.
constexpr double max_prefilter_tolerance = 0.5;
// Frequencies between these bounds (Hz) neither underflow nor overflow when
// multiplied by a number near 1, so the quick test is exact for them.
constexpr double min_plain_frequency = 1e-300;
constexpr double max_plain_frequency = 1e300;

// The half and quarter sets judge against a threshold this many times higher.
constexpr double half_threshold_factor = 2.0;
constexpr double quarter_threshold_factor = 4.0;

// Appends the candidates of one sounding frequency (Hz): its products with
// every ratio of the table, then the unison when asked, those strictly
// inside the note's range. Grows the buffer rather than losing a candidate.
int runMultiples(std::vector<Candidate>& scratch, const HarmonyList& harmony_list,
                 const SearchNote& note, double sounding_freq, double weight, bool unison,
                 int possible_freq_count) {
  const size_t room = static_cast<size_t>(possible_freq_count) + harmony_count + 1;
  if (scratch.size() < room) scratch.resize(std::max(room, scratch.size() * 2));
  Candidate* out = scratch.data() + possible_freq_count;
  auto runMultiple = [&](double ratio) {
    const double new_freq = ratio * sounding_freq;
    if (note.low_freq < new_freq && new_freq < note.high_freq) *out++ = Candidate{new_freq, weight};
  };
  for (const Interval& interval : harmony_list) runMultiple(interval.ratio);
  if (unison) runMultiple(1.0);
  return static_cast<int>(out - scratch.data());
}

// Merges runs of close candidates of a list sorted by frequency into `out`
// (which may be the list itself, or holds as many); returns how many it wrote.
int mergeClose(std::span<const Candidate> candidates, std::span<Candidate> out_list,
               double freq_tolerance) {
  if (candidates.empty()) return 0;
  const double merge_tolerance = merge_tolerance_factor * freq_tolerance;
  // Pairs plainly inside or plainly outside the tolerance are told apart by
  // one multiplication; only pairs near its edge need the exact ratio.
  const bool prefilter = merge_tolerance > 0.0 && merge_tolerance < max_prefilter_tolerance;
  const double surely_close = (1.0 + merge_tolerance) * (1.0 - merge_margin);
  const double surely_apart = (1.0 + merge_tolerance) * (1.0 + merge_margin);
  int out = 0;
  Candidate current = candidates[0];
  for (size_t k = 1; k < candidates.size(); ++k) {
    const Candidate next = candidates[k];
    const double c = current.frequency;
    const bool plain = prefilter && c >= min_plain_frequency && c <= max_plain_frequency;
    bool close;
    if (plain && next.frequency >= c && next.frequency < c * surely_close) {
      close = true;
    } else if (plain && next.frequency > c * surely_apart) {
      close = false;
    } else {
      double f_ratio = next.frequency / c;
      if (f_ratio < 1.0) f_ratio = 1.0 / f_ratio;
      const double f_diff = std::fabs(f_ratio - 1.0);
      close = f_diff < merge_tolerance;
    }
    if (close) {
      // Chained: the merged candidate is what the next one is compared with.
      const double vol_sum = next.weight + current.weight;
      const double f_new = (current.frequency * current.weight + next.frequency * next.weight) /
                           vol_sum;
      current = Candidate{f_new, vol_sum};
    } else {
      out_list[static_cast<size_t>(out++)] = current;
      current = next;
    }
  }
  out_list[static_cast<size_t>(out++)] = current;
  return out;
}

// Scores every candidate as a note sounding `sound_steps` steps, with
// `freq_threshold` (Hz), against the steps gathered in `window` (gathered
// for at least that many).
void scoreGathered(const Composer& composer, ScoreWindow& window,
                   std::span<const Candidate> candidates, int sound_steps, double freq_threshold,
                   std::vector<ScoredCandidate>& out) {
  const int steps = window.stepsFor(sound_steps);
  for (const Candidate& candidate : candidates) {
    const ScorePair score = window.score(composer, candidate.frequency, steps, freq_threshold, 0.0);
    // An undefined score counts as no score at all.
    const double net = score.net > 0.0 ? score.net : 0.0;
    out.push_back(ScoredCandidate{candidate.frequency, sound_steps, net, score.ratio});
  }
}

}  // namespace

int addSoundElement(const Composer& composer, SearchScratch& search, const SearchNote& note, int step,
                    int possible_freq_count) {
  const song::SongValues& values = composer.values;
  const double new_vol =
      song::portableAsdr(note.asdr_params, note.duration,
                 static_cast<double>(step - note.start_step) * values.shortest_note);
  // Step 0 offers nothing to build on, nor do steps outside the song.
  if (step <= 0 || step >= values.song_steps) return possible_freq_count;
  std::vector<Candidate>& scratch = search.freq_list_scratch;
  // A note may repeat a sounding frequency, but not its own parent's.
  const bool unison = note.parent_step != note.start_step;
  for (const auto& [track, sound] : composer.state.sound_ar[static_cast<size_t>(step)]) {
    const double weight = new_vol * sound.volume;
    possible_freq_count = runMultiples(scratch, composer.harmony_list, note, sound.frequency,
                                       weight, unison, possible_freq_count);
  }
  return possible_freq_count;
}

namespace {

// Adds the candidates of steps note.start_step .. note.start_step + span.
// Steps outside the song offer none, so only the song's part is visited: a
// note with a release of hours spans billions of steps, and its last step
// may lie past the largest int.
int addSpan(const Composer& composer, SearchScratch& search, const SearchNote& note, int span,
            int count) {
  const std::int64_t first = std::max<std::int64_t>(note.start_step, 1);
  const std::int64_t last =
      std::min<std::int64_t>(std::int64_t{note.start_step} + span, composer.values.song_steps - 1);
  for (std::int64_t i = first; i <= last; ++i)
    count = addSoundElement(composer, search, note, static_cast<int>(i), count);
  return count;
}

}  // namespace

CandidateCounts collectCandidates(const Composer& composer, SearchScratch& search,
                                  const SearchNote& note) {
  CandidateCounts counts;
  int count = addSoundElement(composer, search, note, note.parent_step, 0);
  // Truncating remainders: -4 starts a quarter, -2 does not.
  if (note.start_step % 4 == 0) count = addSpan(composer, search, note, note.sound_steps / 4, count);
  counts.quarter = count;
  if (note.start_step % 2 == 0) count = addSpan(composer, search, note, note.sound_steps / 2, count);
  counts.half = count - counts.quarter;
  count = addSpan(composer, search, note, note.sound_steps, count);
  counts.full = count - counts.quarter - counts.half;
  return counts;
}

int combine(CandidateSorter& sorter, std::span<Candidate> candidates, double freq_tolerance) {
  return mergeClose(sorter.sorted(candidates), candidates, freq_tolerance);
}

void checkSearchLength(int sound_steps) {
  if (sound_steps < 1)
    throw library::InvalidArgument("findHarmony: length " + std::to_string(sound_steps) +
                                   " steps, must be at least 1");
}

HarmonyResult searchHarmony(const Composer& composer, SearchScratch& search, const SearchNote& note,
                            double rand) {
  const int sound_steps = note.sound_steps;
  const double duration = note.duration;
  const double f_threshold = calcFreqThreshold(composer, note.asdr_params, duration);

  const CandidateCounts counts = collectCandidates(composer, search, note);
  const std::span<Candidate> scratch(search.freq_list_scratch);
  const std::span<Candidate> quarter_set = scratch.subspan(0, static_cast<size_t>(counts.quarter));
  const std::span<Candidate> half_set =
      scratch.subspan(static_cast<size_t>(counts.quarter), static_cast<size_t>(counts.half));
  const std::span<Candidate> full_set = scratch.subspan(
      static_cast<size_t>(counts.quarter + counts.half), static_cast<size_t>(counts.full));

  const double freq_tolerance = composer.values.freq_tolerance;
  CandidateSorter& sorter = search.candidate_sorter;
  const int full_count = combine(sorter, full_set, freq_tolerance);
  const int half_count = combine(sorter, half_set, freq_tolerance);
  const int quarter_count = combine(sorter, quarter_set, freq_tolerance);

  std::vector<ScoredCandidate> combined_array;
  combined_array.reserve(static_cast<size_t>(full_count + half_count + quarter_count));
  // The half and quarter notes cover the first steps of the full note, with
  // the same envelope: one gathering serves all three sets.
  ScoreWindow& window = search.score_window;
  window.gather(composer, note.start_step, sound_steps, duration, note.asdr_params, note.inst);
  scoreGathered(composer, window, full_set.first(static_cast<size_t>(full_count)), sound_steps,
                f_threshold, combined_array);
  scoreGathered(composer, window, half_set.first(static_cast<size_t>(half_count)), sound_steps / 2,
                half_threshold_factor * f_threshold, combined_array);
  scoreGathered(composer, window, quarter_set.first(static_cast<size_t>(quarter_count)),
                sound_steps / 4, quarter_threshold_factor * f_threshold, combined_array);

  // sumScore
  double total_score = 0.0;
  for (const ScoredCandidate& c : combined_array) total_score = total_score + c.net;

  // One draw walks the candidates, each taking its share of the total.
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
      static_cast<double>(final_choice.length) * duration / static_cast<double>(sound_steps);
  return HarmonyResult{final_choice.frequency, new_note_len, final_choice.length,
                       final_choice.net, final_choice.ratio};
}

HarmonyResult findHarmony(Composer& composer, int start_step, int sound_steps, double duration,
                          const song::AsdrParams& asdr_params, double low_freq, double high_freq,
                          int parent_step, int inst) {
  if (composer.scoring.find_harmony)
    return composer.scoring.find_harmony(composer, start_step, sound_steps, duration, asdr_params,
                                         low_freq, high_freq, parent_step, inst);
  checkSearchLength(sound_steps);
  const SearchNote note{start_step, sound_steps, duration, asdr_params,
                        low_freq, high_freq, parent_step, inst};
  // The scoring draws nothing, so the draw may come before it.
  const double rand = composer.rng.uniformFloat();
  return searchHarmony(composer, composer.search, note, rand);
}

}  // namespace compose
