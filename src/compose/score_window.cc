#include "compose/score_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "compose/composer.h"
#include "compose/harmony.h"
#include "library/portable_math.h"

namespace compose {
namespace {

// The ratio score's floor for the dissonance, so a song without dissonance
// still gives a finite ratio.
constexpr double min_dissonance = 1e-06;

// An interval can fit a frequency ratio only when the two lie within the
// tolerance of each other; this margin on that window covers the rounding
// of the exact test by many orders of magnitude.
constexpr double prefilter_margin = 1e-6;
// Up to this tolerance the bucket lists stay short; above it (never in a
// song) every interval is tested.
constexpr double max_prefilter_tolerance = 0.5;
// Mantissa bits that, with the exponent, pick a ratio's bucket: 64 buckets
// per octave, each narrower than the gaps between the table's ratios.
constexpr int bucket_mantissa_bits = 6;
constexpr int bucket_shift = 52 - bucket_mantissa_bits;
// The bits of +infinity: positive finite doubles have smaller bit patterns.
constexpr std::uint64_t infinity_bits = 0x7FF0000000000000ULL;
// Entries of the memo of ln(1 + ratio), a power of two: 256 KiB, which
// stays in the second-level cache. The thirty-minute stretched song finds
// 75 % of its logarithms there (68 % in 64 KiB).
constexpr int log_memo_bits = 14;
// Spreads the bits of a key over the index of a table (Fibonacci hashing):
// the log memo and the tone index.
constexpr std::uint64_t hash_multiplier = 0x9E3779B97F4A7C15ULL;
// The tone index's first size, a power of two; it doubles whenever it would
// be more than half full.
constexpr size_t first_tone_index_size = 64;

std::uint64_t bitsOf(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// Buckets are numbered by the top bits of the double, which grow with the
// value for positive numbers.
std::uint64_t bucketKey(double positive) { return bitsOf(positive) >> bucket_shift; }

double fromBits(std::uint64_t u) {
  double v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

bool sameBits(double a, double b) { return bitsOf(a) == bitsOf(b); }

// The lower of a judged frequency and a tone's: the one the threshold is
// compared with.
double lowerOf(double frequency, double tone_frequency) {
  return frequency < tone_frequency ? frequency : tone_frequency;
}

// The tone index's slot where the search for a tone starts.
size_t toneSlotOf(std::uint64_t frequency_bits, bool same_inst, size_t mask) {
  const std::uint64_t key = frequency_bits ^ static_cast<std::uint64_t>(same_inst);
  return static_cast<size_t>((key * hash_multiplier) >> 32) & mask;
}

// The test of one interval: does the frequency ratio lie within the
// tolerance of r, either way up?
bool fits(double f_ratio, double r, double freq_tolerance) {
  double q = f_ratio / r;
  if (q < 1.0) q = 1.0 / q;
  const double f_diff = std::fabs(q - 1.0);
  return f_diff < freq_tolerance;
}

// The ratios an interval r fits, for a tolerance in (0, 1/2): every step of
// the test rounds monotonically, so the ratios that fit are one run of
// doubles around r, and those below r/4 or above 4 r never do. Bisecting
// the bit patterns of positive doubles (which grow with the value) finds
// the run's first and last double exactly.
FitRange fitRange(double r, double freq_tolerance) {
  const auto fitsBits = [&](std::uint64_t b) { return fits(fromBits(b), r, freq_tolerance); };
  std::uint64_t outside = bitsOf(0.25 * r);
  std::uint64_t inside = bitsOf(r);
  while (inside - outside > 1) {
    const std::uint64_t mid = outside + (inside - outside) / 2;
    (fitsBits(mid) ? inside : outside) = mid;
  }
  const double low = fromBits(inside);
  inside = bitsOf(r);
  outside = bitsOf(4.0 * r);
  while (outside - inside > 1) {
    const std::uint64_t mid = inside + (outside - inside) / 2;
    (fitsBits(mid) ? inside : outside) = mid;
  }
  return FitRange{low, fromBits(inside)};
}

// True when every interval weight and score factor is a finite number, so
// that a term whose first product is +0 or -0 is itself +0 or -0.
bool scoreFactorsFinite(const Composer& composer) {
  const song::SongValues& values = composer.values;
  bool finite = std::isfinite(values.dis_value) && std::isfinite(values.f_threshold_score) &&
                std::isfinite(values.note_repeat_weight);
  for (const Interval& interval : composer.harmony_list) finite = finite && std::isfinite(interval.weight);
  return finite;
}

}  // namespace

void ScoreWindow::makeBuckets(const Composer& composer, double tolerance) {
  bucket_tolerance_ = tolerance;
  bucket_start_.assign(1, 0);
  bucket_list_.clear();
  if (!(tolerance > 0.0 && tolerance < max_prefilter_tolerance)) return;
  // Each interval's window of ratios it can fit, as a range of bucket keys.
  const double widen = (1.0 + tolerance) * (1.0 + prefilter_margin);
  std::uint64_t first_key[harmony_count];
  std::uint64_t last_key[harmony_count];
  std::uint64_t lowest = UINT64_MAX;
  std::uint64_t highest = 0;
  for (int k = 0; k < harmony_count; ++k) {
    const double r = composer.harmony_list[static_cast<size_t>(k)].ratio;
    first_key[k] = bucketKey(r / widen);
    last_key[k] = bucketKey(r * widen);
    lowest = std::min(lowest, first_key[k]);
    highest = std::max(highest, last_key[k]);
  }
  bucket_first_key_ = lowest;
  fit_ranges_.clear();
  for (const Interval& interval : composer.harmony_list) fit_ranges_.push_back(fitRange(interval.ratio, tolerance));
  unison_range_ = fitRange(1.0, tolerance);
  for (std::uint64_t key = lowest; key <= highest; ++key) {
    for (int k = 0; k < harmony_count; ++k)
      if (first_key[k] <= key && key <= last_key[k]) bucket_list_.push_back(k);
    bucket_start_.push_back(static_cast<int>(bucket_list_.size()));
  }
}

int ScoreWindow::toneOf(double frequency, bool same_inst) {
  const std::uint64_t frequency_bits = bitsOf(frequency);
  const size_t mask = tone_index_.size() - 1;
  for (size_t slot = toneSlotOf(frequency_bits, same_inst, mask);; slot = (slot + 1) & mask) {
    ToneSlot& entry = tone_index_[slot];
    if (entry.gathering != gathering_) {
      const int tone = static_cast<int>(tones_.size());
      tones_.push_back(Tone{frequency, same_inst});
      entry = ToneSlot{frequency_bits, gathering_, same_inst, tone};
      if (2 * tones_.size() > tone_index_.size()) growToneIndex();
      return tone;
    }
    if (entry.frequency_bits == frequency_bits && entry.same_inst == same_inst) return entry.tone;
  }
}

// Doubles the tone index and puts this gathering's tones back into it.
void ScoreWindow::growToneIndex() {
  tone_index_.assign(2 * tone_index_.size(), ToneSlot{});
  const size_t mask = tone_index_.size() - 1;
  for (size_t t = 0; t < tones_.size(); ++t) {
    const std::uint64_t frequency_bits = bitsOf(tones_[t].frequency);
    size_t slot = toneSlotOf(frequency_bits, tones_[t].same_inst, mask);
    while (tone_index_[slot].gathering == gathering_) slot = (slot + 1) & mask;
    tone_index_[slot] = ToneSlot{frequency_bits, gathering_, tones_[t].same_inst, static_cast<int>(t)};
  }
}

void ScoreWindow::gather(const Composer& composer, int start_step, int sound_steps, double duration,
                         const song::AsdrParams& asdr_params, int inst) {
  start_step_ = start_step;
  sound_steps_ = sound_steps;
  duration_ = duration;
  asdr_params_ = asdr_params;
  inst_ = inst;
  // An envelope that cannot rise again after reaching +0 needs steps whose
  // times grow and decays that are not negative (nor NaN).
  const bool decays_down = composer.values.shortest_note > 0.0 && asdr_params.slow_decay >= 0.0 &&
                           asdr_params.end_decay >= 0.0;
  gatherSteps(composer, decays_down && composer.state.sound_all_finite && scoreFactorsFinite(composer));
}

void ScoreWindow::gatherSteps(const Composer& composer, bool cut_silent_tail) {
  const song::SongValues& values = composer.values;
  const double tolerance = values.freq_tolerance;
  if (bucket_start_.empty() || !sameBits(tolerance, bucket_tolerance_))
    makeBuckets(composer, tolerance);
  steps_.clear();
  entries_.clear();
  tones_.clear();
  // A new number empties the tone index; when the numbers wrap, every slot
  // is cleared once.
  if (tone_index_.empty()) tone_index_.resize(first_tone_index_size);
  if (++gathering_ == 0) {
    std::fill(tone_index_.begin(), tone_index_.end(), ToneSlot{});
    gathering_ = 1;
  }
  first_step_ = start_step_ > 0 ? start_step_ : 0;
  const long long end = static_cast<long long>(start_step_) + sound_steps_;
  last_song_step_ = values.song_steps - 1;
  const int last = end < last_song_step_ ? static_cast<int>(end) : last_song_step_;
  window_steps_ = last >= first_step_ ? last - first_step_ + 1 : 0;
  for (int i = first_step_; i <= last; ++i) {
    Step step;
    step.new_vol = envelopeOn(values, i);
    if (cut_silent_tail && bitsOf(step.new_vol) == 0 && silentOnwards(composer, i, last)) break;
    for (const auto& [track, sound] : composer.state.sound_ar[static_cast<size_t>(i)]) {
      const bool same_inst = inst_of_track(track) == inst_;
      entries_.push_back(Entry{sound.volume * step.new_vol, toneOf(sound.frequency, same_inst)});
    }
    step.entry_end = static_cast<int>(entries_.size());
    step.tone_end = static_cast<int>(tones_.size());
    steps_.push_back(step);
  }
}

double ScoreWindow::envelopeOn(const song::SongValues& values, int step) const {
  return song::portableAsdr(asdr_params_, duration_, static_cast<double>(step - start_step_) * values.shortest_note);
}

bool ScoreWindow::silentOnwards(const Composer& composer, int step, int last) const {
  const song::SongValues& values = composer.values;
  // The envelope's time never decreases from one step to the next, and
  // neither does the exponent's decay within the hold or within the
  // release (the decays are not negative and exp rounds monotonically), so
  // +0 within either stays +0 to its end.
  auto stage = [&](int i) {
    const double t = static_cast<double>(i - start_step_) * values.shortest_note;
    const double x = t > 0.0 ? t : 0.0;
    if (x <= asdr_params_.rise) return 0;                // the rise
    if (x <= duration_ + asdr_params_.rise) return 1;    // the hold
    return 2;                                            // the release
  };
  const int at = stage(step);
  if (at == 0) return false;  // silent only at the rise's first instant
  if (at == 2) return true;
  // Silent in the hold: so is the rest of it; the release, whose first
  // value comes by another formula, must begin silent too.
  int lo = step + 1;
  int hi = last + 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (stage(mid) == 2)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo > last || bitsOf(envelopeOn(values, lo)) == 0;
}

int ScoreWindow::stepsFor(int sound_steps) const {
  const long long end = static_cast<long long>(start_step_) + sound_steps;
  const long long last = end < last_song_step_ ? end : last_song_step_;
  const long long count = last - first_step_ + 1;
  if (count <= 0) return 0;
  return count < window_steps_ ? static_cast<int>(count) : window_steps_;
}

void ScoreWindow::judge(const Composer& composer, const Tone& tone, double frequency,
                        double freq_threshold, Verdict& verdict, Match* matches) {
  const song::SongValues& values = composer.values;
  const double tolerance = values.freq_tolerance;
  const double g = tone.frequency;
  verdict.below = freq_threshold > lowerOf(frequency, g);
  const double f_ratio = frequency / g;
  int count = 0;
  auto checkMultiple = [&](const Interval& interval) {
    if (fits(f_ratio, interval.ratio, tolerance))
      matches[count++] = Match{interval.weight, interval.ratio == 1.0};
  };
  // Within the bucketed tolerances the exact test is a comparison with the
  // interval's run of fitting ratios; NaN lies in none.
  auto inRange = [f_ratio](const FitRange& range) { return f_ratio >= range.low && f_ratio <= range.high; };

  const std::uint64_t ratio_bits = bitsOf(f_ratio);
  const bool positive_finite = ratio_bits > 0 && ratio_bits < infinity_bits;
  const bool bucketed = bucket_start_.size() > 1;
  if (positive_finite && bucketed) {
    // Only the intervals listed for the ratio's bucket can fit it, in table
    // order.
    const std::uint64_t bucket = (ratio_bits >> bucket_shift) - bucket_first_key_;
    if (bucket < bucket_start_.size() - 1) {
      const int end = bucket_start_[bucket + 1];
      for (int j = bucket_start_[bucket]; j < end; ++j) {
        const size_t k = static_cast<size_t>(bucket_list_[static_cast<size_t>(j)]);
        if (inRange(fit_ranges_[k])) {
          const Interval& interval = composer.harmony_list[k];
          matches[count++] = Match{interval.weight, interval.ratio == 1.0};
        }
      }
    }
  } else if (tolerance >= max_prefilter_tolerance) {
    for (const Interval& interval : composer.harmony_list) checkMultiple(interval);
  }
  // Otherwise the tolerance is below the bound, and a ratio that is not a
  // positive finite number (a silent linger entry gives +infinity) fits no
  // interval; or the tolerance admits nothing at all.
  if (tone.same_inst) {
    if (bucketed ? inRange(unison_range_) : fits(f_ratio, 1.0, tolerance))
      matches[count++] = Match{values.note_repeat_weight, true};
  }

  verdict.match_count = count;
  verdict.dissonant = count == 0 && !verdict.below;
  // Any other tone's dissonant term is formed too and then masked away; a
  // log of 1 keeps it a plain number.
  verdict.log_ratio = 1.0;
  if (verdict.dissonant) {
    const double adjusted_ratio = f_ratio >= 1.0 ? f_ratio : 1.0 / f_ratio;
    verdict.log_ratio = memoLog(1.0 + adjusted_ratio);
  }
}

double ScoreWindow::memoLog(double argument) {
  if (log_memo_.empty()) {
    constexpr double any_argument = 2.0;
    log_memo_.assign(std::size_t{1} << log_memo_bits,
                     LogMemo{bitsOf(any_argument), library::portableLog(any_argument)});
  }
  const std::uint64_t bits = bitsOf(argument);
  LogMemo& memo = log_memo_[(bits * hash_multiplier) >> (64 - log_memo_bits)];
  if (memo.argument_bits != bits) memo = LogMemo{bits, library::portableLog(argument)};
  return memo.log;
}

void ScoreWindow::addSteps(const Composer& composer, double envelope_bonus, int& step, int& entry,
                           int end_step, Sums& sums) const {
  const double f_threshold_score = composer.values.f_threshold_score;
  const double dis_value = composer.values.dis_value;
  double cons_sum = sums.cons;
  double dis_sum = sums.dis;
  double biggest_unity_val = sums.biggest_unity_val;
  int e = entry;
  for (int s = step; s < end_step; ++s) {
    const Step& gathered = steps_[static_cast<size_t>(s)];
    const double new_vol = gathered.new_vol;
    cons_sum = cons_sum + envelope_bonus * new_vol;
    for (; e < gathered.entry_end; ++e) {
      const Entry& entry_here = entries_[static_cast<size_t>(e)];
      const Verdict& verdict = verdicts_[static_cast<size_t>(entry_here.tone)];
      // entry_here.weight is w * new_vol, the product each term starts with.
      if (verdict.one_pass) {
        // At most one term, to one of the sums: both are formed and masked,
        // and a sum that gets no term gets +0, which leaves it as it is
        // (neither sum is ever -0: it starts at +0, and rounding to nearest
        // gives -0 only for -0 plus -0). Masks instead of branches spare a
        // mispredicted branch on most entries, whose tones come in no order.
        const double dis_term = entry_here.weight / verdict.log_ratio * dis_value;
        const double cons_term = entry_here.weight * verdict.single_weight * verdict.below_factor;
        dis_sum = dis_sum + fromBits(bitsOf(dis_term) & verdict.dissonant_mask);
        cons_sum = cons_sum + fromBits(bitsOf(cons_term) & verdict.single_mask);
        continue;
      }
      for (int m = 0; m < verdict.match_count; ++m) {
        const Match& match = matches_[static_cast<size_t>(verdict.first_match + m)];
        double sc = entry_here.weight * match.weight;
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
  sums = Sums{cons_sum, dis_sum, biggest_unity_val};
  step = end_step > step ? end_step : step;
  entry = e;
}

ScorePair ScoreWindow::score(const Composer& composer, double frequency, int steps,
                             double freq_threshold, double envelope_bonus, std::span<Prefix> prefixes) {
  const song::SongValues& values = composer.values;
  const int step_count = std::clamp(steps, 0, window_steps_);
  // The silent tail adds nothing to a finite frequency above 0; any other
  // may make its terms NaN, so the whole window is gathered for it.
  if (step_count > static_cast<int>(steps_.size()) && !(frequency > 0.0 && std::isfinite(frequency)))
    gatherSteps(composer, false);
  const int sounding_steps = std::min(step_count, static_cast<int>(steps_.size()));
  const int tone_count = toneCount(sounding_steps);
  if (verdicts_.size() < static_cast<size_t>(tone_count))
    verdicts_.resize(static_cast<size_t>(tone_count));
  // Room for every interval and the unison fitting every tone.
  const size_t match_room = static_cast<size_t>(tone_count) * (harmony_count + 1);
  if (matches_.size() < match_room) matches_.resize(match_room);
  int match_end = 0;
  for (int t = 0; t < tone_count; ++t) {
    Verdict& verdict = verdicts_[static_cast<size_t>(t)];
    judge(composer, tones_[static_cast<size_t>(t)], frequency, freq_threshold, verdict,
          matches_.data() + match_end);
    verdict.first_match = match_end;
    const bool single = verdict.match_count == 1 && !matches_[static_cast<size_t>(match_end)].unison;
    verdict.one_pass = verdict.dissonant || single || verdict.match_count == 0;
    verdict.single_weight = single ? matches_[static_cast<size_t>(match_end)].weight : 0.0;
    verdict.below_factor = verdict.below ? values.f_threshold_score : 1.0;
    verdict.dissonant_mask = verdict.dissonant ? ~std::uint64_t{0} : 0;
    verdict.single_mask = single ? ~std::uint64_t{0} : 0;
    match_end += verdict.match_count;
  }

  // A prefix is read off where its steps end, when its threshold leaves
  // every tone of those steps on the same side as this score's does: the
  // threshold is the only thing a verdict takes from it.
  marks_.clear();
  for (Prefix& prefix : prefixes) {
    prefix.found = false;
    const int prefix_steps = std::clamp(prefix.steps, 0, window_steps_);
    if (prefix_steps > step_count) continue;
    const int prefix_sounding = std::min(prefix_steps, sounding_steps);
    const int prefix_tones = toneCount(prefix_sounding);
    bool alike = true;
    for (int t = 0; alike && t < prefix_tones; ++t) {
      const bool below = prefix.freq_threshold > lowerOf(frequency, tones_[static_cast<size_t>(t)].frequency);
      alike = below == verdicts_[static_cast<size_t>(t)].below;
    }
    if (alike) marks_.push_back(PrefixMark{prefix_sounding, prefix_steps, &prefix});
  }
  std::sort(marks_.begin(), marks_.end(),
            [](const PrefixMark& a, const PrefixMark& b) { return a.sounding_steps < b.sounding_steps; });

  Sums sums;
  int step = 0;
  int entry = 0;
  for (const PrefixMark& mark : marks_) {
    addSteps(composer, envelope_bonus, step, entry, mark.sounding_steps, sums);
    const ScorePair read_off = finishScore(sums, mark.steps > mark.sounding_steps, envelope_bonus);
    *mark.prefix = Prefix{mark.prefix->steps, mark.prefix->freq_threshold, true, read_off.net, read_off.ratio};
  }
  addSteps(composer, envelope_bonus, step, entry, sounding_steps, sums);
  return finishScore(sums, step_count > sounding_steps, envelope_bonus);
}

int ScoreWindow::toneCount(int sounding_steps) const {
  return sounding_steps > 0 ? steps_[static_cast<size_t>(sounding_steps - 1)].tone_end : 0;
}

ScorePair ScoreWindow::finishScore(const Sums& sums, bool silent_steps, double envelope_bonus) {
  double cons_sum = sums.cons;
  // Each silent step adds envelope_bonus * +0 to the consonance: nothing
  // when the bonus is finite (the sum is never -0), NaN once and for good
  // when it is not.
  if (silent_steps) cons_sum = cons_sum + envelope_bonus * 0.0;
  const double neg_dis = -sums.dis;
  const double denominator = neg_dis > min_dissonance ? neg_dis : min_dissonance;
  return ScorePair{cons_sum + sums.dis, cons_sum / denominator};
}

}  // namespace compose
