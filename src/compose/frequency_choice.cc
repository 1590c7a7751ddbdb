#include "compose/frequency_choice.h"

#include <algorithm>
#include <bit>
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
                 SetMask sets, int possible_freq_count) {
  const size_t room = static_cast<size_t>(possible_freq_count) + harmony_count + 1;
  if (scratch.size() < room) scratch.resize(std::max(room, scratch.size() * 2));
  Candidate* out = scratch.data() + possible_freq_count;
  auto runMultiple = [&](double ratio) {
    const double new_freq = ratio * sounding_freq;
    if (note.low_freq < new_freq && new_freq < note.high_freq) *out++ = Candidate{new_freq, weight, sets};
  };
  for (const Interval& interval : harmony_list) runMultiple(interval.ratio);
  if (unison) runMultiple(1.0);
  return static_cast<int>(out - scratch.data());
}

// Tells whether the next candidate of a list sorted by frequency lies close
// enough to the current (possibly merged) one to merge with it.
class CloseTest {
 public:
  explicit CloseTest(double freq_tolerance)
      : merge_tolerance_(merge_tolerance_factor * freq_tolerance),
        // Pairs plainly inside or plainly outside the tolerance are told
        // apart by one multiplication; only pairs near its edge need the
        // exact ratio.
        prefilter_(merge_tolerance_ > 0.0 && merge_tolerance_ < max_prefilter_tolerance),
        surely_close_((1.0 + merge_tolerance_) * (1.0 - merge_margin)),
        surely_apart_((1.0 + merge_tolerance_) * (1.0 + merge_margin)) {}

  bool operator()(double current, double next) const {
    const bool plain = prefilter_ && current >= min_plain_frequency && current <= max_plain_frequency;
    if (plain && next >= current && next < current * surely_close_) return true;
    if (plain && next > current * surely_apart_) return false;
    double f_ratio = next / current;
    if (f_ratio < 1.0) f_ratio = 1.0 / f_ratio;
    const double f_diff = std::fabs(f_ratio - 1.0);
    return f_diff < merge_tolerance_;
  }

 private:
  double merge_tolerance_;
  bool prefilter_;
  double surely_close_;
  double surely_apart_;
};

// The merge of one candidate set in progress: the candidates of the set are
// offered in frequency order, and runs of close ones leave as one.
class SetMerge {
 public:
  explicit SetMerge(Candidate* out) : out_(out) {}

  void add(const Candidate& next, const CloseTest& close) {
    if (!started_) {
      current_ = next;
      started_ = true;
    } else if (close(current_.frequency, next.frequency)) {
      // Chained: the merged candidate is what the next one is compared with.
      const double vol_sum = next.weight + current_.weight;
      const double f_new = (current_.frequency * current_.weight + next.frequency * next.weight) / vol_sum;
      current_ = Candidate{f_new, vol_sum, current_.sets};
    } else {
      out_[count_++] = current_;
      current_ = next;
    }
  }

  // Writes the last run; returns how many candidates the set merged into.
  int finish() {
    if (started_) out_[count_++] = current_;
    started_ = false;
    return count_;
  }

 private:
  Candidate* out_;
  Candidate current_;
  bool started_ = false;
  int count_ = 0;
};

// The candidate as the search keeps it: an undefined score counts as no
// score at all.
ScoredCandidate scoredCandidate(double frequency, int sound_steps, const ScorePair& score) {
  return ScoredCandidate{frequency, sound_steps, score.net > 0.0 ? score.net : 0.0, score.ratio};
}

// Scores every candidate as a note sounding `sound_steps` steps, with
// `freq_threshold` (Hz), against the steps gathered in `window` (gathered
// for at least that many). A candidate whose `shared` entry was read off
// on the way through the full set takes that score.
void scoreGathered(const Composer& composer, ScoreWindow& window,
                   std::span<const Candidate> candidates, int sound_steps, double freq_threshold,
                   std::span<const ScoreWindow::Prefix* const> shared, std::vector<ScoredCandidate>& out) {
  const int steps = window.stepsFor(sound_steps);
  for (size_t k = 0; k < candidates.size(); ++k) {
    const ScoreWindow::Prefix* const read_off = shared[k];
    const ScorePair score = read_off && read_off->found
                                ? ScorePair{read_off->net, read_off->ratio}
                                : window.score(composer, candidates[k].frequency, steps, freq_threshold, 0.0);
    out.push_back(scoredCandidate(candidates[k].frequency, sound_steps, score));
  }
}

// For every candidate of `shorter` whose frequency (bit for bit) a
// candidate of `full` has too, asks that full candidate's scoring for a
// prefix of `steps` steps against `freq_threshold`: `prefixes` holds
// `slot` of every full candidate's two, and `shared` gets, per shorter
// candidate, the prefix that will hold its score or null. Both sets come
// out of the merge in frequency order, so one walk pairs them.
void shareFrequencies(std::span<const Candidate> full, std::span<const Candidate> shorter, int steps,
                      double freq_threshold, int slot, std::vector<ScoreWindow::Prefix>& prefixes,
                      std::vector<const ScoreWindow::Prefix*>& shared) {
  shared.assign(shorter.size(), nullptr);
  size_t i = 0;
  for (size_t k = 0; k < shorter.size(); ++k) {
    const double f = shorter[k].frequency;
    while (i < full.size() && full[i].frequency < f) ++i;
    if (i == full.size()) break;
    if (std::bit_cast<std::uint64_t>(full[i].frequency) != std::bit_cast<std::uint64_t>(f)) continue;
    ScoreWindow::Prefix& prefix = prefixes[2 * i + static_cast<size_t>(slot)];
    prefix.steps = steps;
    prefix.freq_threshold = freq_threshold;
    shared[k] = &prefix;
  }
}

// Scores the three sets into `out`, full, half and quarter. The half and
// quarter notes are the full note's first steps: where a shorter set holds
// a frequency of the full set, its score is read off while the full one is
// scored.
void scoreSets(const Composer& composer, SearchScratch& search, const MergedSets& sets, int sound_steps,
               double f_threshold, std::vector<ScoredCandidate>& out) {
  ScoreWindow& window = search.score_window;
  const int half_steps = window.stepsFor(sound_steps / 2);
  const int quarter_steps = window.stepsFor(sound_steps / 4);
  const double half_threshold = half_threshold_factor * f_threshold;
  const double quarter_threshold = quarter_threshold_factor * f_threshold;
  // Two prefixes per full candidate, half then quarter; steps -1 when not asked.
  std::vector<ScoreWindow::Prefix>& prefixes = search.shared_prefixes;
  prefixes.assign(2 * sets.full.size(), ScoreWindow::Prefix{-1, 0.0});
  shareFrequencies(sets.full, sets.half, half_steps, half_threshold, 0, prefixes, search.half_shared);
  shareFrequencies(sets.full, sets.quarter, quarter_steps, quarter_threshold, 1, prefixes,
                   search.quarter_shared);

  const int full_steps = window.stepsFor(sound_steps);
  for (size_t i = 0; i < sets.full.size(); ++i) {
    // The asked ones of the candidate's pair: both, one or none.
    ScoreWindow::Prefix* const pair = prefixes.data() + 2 * i;
    const bool half_asked = pair[0].steps >= 0;
    const bool quarter_asked = pair[1].steps >= 0;
    const std::span<ScoreWindow::Prefix> asked(half_asked ? pair : pair + 1,
                                               static_cast<size_t>(half_asked) + static_cast<size_t>(quarter_asked));
    const ScorePair score = window.score(composer, sets.full[i].frequency, full_steps, f_threshold, 0.0, asked);
    out.push_back(scoredCandidate(sets.full[i].frequency, sound_steps, score));
  }
  scoreGathered(composer, window, sets.half, sound_steps / 2, half_threshold, search.half_shared, out);
  scoreGathered(composer, window, sets.quarter, sound_steps / 4, quarter_threshold, search.quarter_shared,
                out);
}

}  // namespace

int addSoundElement(const Composer& composer, SearchScratch& search, const SearchNote& note, int step,
                    SetMask sets, int possible_freq_count) {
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
                                       weight, unison, sets, possible_freq_count);
  }
  return possible_freq_count;
}

CandidateCounts collectCandidates(const Composer& composer, SearchScratch& search,
                                  const SearchNote& note) {
  // The quarter set takes the parent's step, then the steps start_step ..
  // start_step + sound_steps / 4 when the note starts on a multiple of 4;
  // the half set start_step .. start_step + sound_steps / 2 when it starts
  // on a multiple of 2; the full set start_step .. start_step + sound_steps.
  // The half and quarter spans are the first steps of the full one, so each
  // step is visited once and its candidates marked with every set that
  // takes it. Truncating remainders: -4 starts a quarter, -2 does not.
  const std::int64_t start = note.start_step;
  const std::int64_t quarter_last = note.start_step % 4 == 0 ? start + note.sound_steps / 4 : start - 1;
  const std::int64_t half_last = note.start_step % 2 == 0 ? start + note.sound_steps / 2 : start - 1;
  CandidateCounts counts;
  counts.quarter = addSoundElement(composer, search, note, note.parent_step, in_quarter, 0);
  int count = counts.quarter;
  // Steps outside the song offer none, so only the song's part is visited:
  // a note with a release of hours spans billions of steps, and its last
  // step may lie past the largest int.
  const std::int64_t first = std::max<std::int64_t>(start, 1);
  const std::int64_t last = std::min<std::int64_t>(start + note.sound_steps, composer.values.song_steps - 1);
  for (std::int64_t i = first; i <= last; ++i) {
    const bool half = i <= half_last;
    const bool quarter = i <= quarter_last;
    const SetMask sets = static_cast<SetMask>(in_full | (half ? in_half : 0) | (quarter ? in_quarter : 0));
    const int step_first = count;
    count = addSoundElement(composer, search, note, static_cast<int>(i), sets, count);
    const int added = count - step_first;
    counts.full += added;
    counts.half += half ? added : 0;
    counts.quarter += quarter ? added : 0;
  }
  counts.collected = count;
  return counts;
}

int combine(CandidateSorter& sorter, std::span<Candidate> candidates, double freq_tolerance) {
  const CloseTest close(freq_tolerance);
  SetMerge merge(candidates.data());
  for (const Candidate& candidate : sorter.sorted(candidates)) merge.add(candidate, close);
  return merge.finish();
}

MergedSets mergeSets(CandidateSorter& sorter, std::span<const Candidate> collected,
                     const CandidateCounts& counts, double freq_tolerance, std::vector<Candidate>& out) {
  const size_t room = static_cast<size_t>(counts.full) + static_cast<size_t>(counts.half) +
                      static_cast<size_t>(counts.quarter);
  if (out.size() < room) out.resize(room);
  Candidate* const full_out = out.data();
  Candidate* const half_out = full_out + counts.full;
  Candidate* const quarter_out = half_out + counts.half;
  const CloseTest close(freq_tolerance);
  // One walk over the sorted candidates merges all three sets; their merges
  // are independent chains, so the processor works on them side by side.
  SetMerge full(full_out), half(half_out), quarter(quarter_out);
  for (const Candidate& candidate : sorter.sorted(collected)) {
    if (candidate.sets & in_full) full.add(candidate, close);
    if (candidate.sets & in_half) half.add(candidate, close);
    if (candidate.sets & in_quarter) quarter.add(candidate, close);
  }
  const int full_count = full.finish();
  const int half_count = half.finish();
  const int quarter_count = quarter.finish();
  return MergedSets{std::span<const Candidate>(full_out, static_cast<size_t>(full_count)),
                    std::span<const Candidate>(half_out, static_cast<size_t>(half_count)),
                    std::span<const Candidate>(quarter_out, static_cast<size_t>(quarter_count))};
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
  const MergedSets sets = mergeSets(
      search.candidate_sorter,
      std::span<const Candidate>(search.freq_list_scratch).first(static_cast<size_t>(counts.collected)), counts,
      composer.values.freq_tolerance, search.merged);

  std::vector<ScoredCandidate> combined_array;
  combined_array.reserve(sets.full.size() + sets.half.size() + sets.quarter.size());
  // The half and quarter notes cover the first steps of the full note, with
  // the same envelope: one gathering serves all three sets.
  ScoreWindow& window = search.score_window;
  window.gather(composer, note.start_step, sound_steps, duration, note.asdr_params, note.inst);
  scoreSets(composer, search, sets, sound_steps, f_threshold, combined_array);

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
