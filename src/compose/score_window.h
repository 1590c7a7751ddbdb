// The steps a judged note covers, gathered once from the sound map so that
// many frequencies can be judged against them: per step the note's own
// envelope, per sounding entry its volume and the distinct tone it plays.
// A tone (a sounding frequency, and whether it belongs to the judged note's
// instrument) is judged once per frequency, however many steps it sounds
// on; the sums then run over the entries in step and track order, exactly
// as a step-by-step judgement would add them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "song/envelope.h"
#include "song/song_values.h"

namespace compose {

struct Composer;
struct ScorePair;

// The ratios an interval fits: low .. high, both included.
struct FitRange {
  double low = 0.0;
  double high = 0.0;
};

class ScoreWindow {
 public:
  // Gathers the steps max(0, start_step) .. min(start_step + sound_steps,
  // song_steps - 1) for a note of instrument `inst` starting on
  // `start_step`, held `duration` seconds.
  //
  // Where the judged note's envelope has fallen to exactly +0 for good (a
  // note held for hours decays to nothing long before its window ends),
  // each sounding entry's terms are +0 or -0 and leave both sums as they
  // are, so those steps are counted but their entries are not gathered.
  // That holds while every number a term is formed from is finite: the
  // song's sound map (SongState::sound_all_finite), the interval weights and
  // score factors, and the judged frequency (finite and above 0), which
  // score checks, gathering the whole window when it is not.
  void gather(const Composer& composer, int start_step, int sound_steps, double duration,
              const song::AsdrParams& asdr_params, int inst);

  // How many of the gathered steps a note of the same start lies on when it
  // covers steps start_step .. start_step + sound_steps (at most the
  // gathered sound_steps).
  int stepsFor(int sound_steps) const;

  // The score of the same frequency over fewer steps against another
  // threshold, which scoring over more steps can read off on its way: the
  // sums are the same up to that many steps, unless the other threshold
  // puts one of their tones on the other side of it.
  struct Prefix {
    int steps = 0;
    double freq_threshold = 0.0;  // Hz
    // Set by score: whether the prefix was read off, and then what
    // score(frequency, steps, freq_threshold, envelope_bonus) gives.
    bool found = false;
    double net = 0.0;
    double ratio = 0.0;
  };

  // The harmony score of `frequency` (Hz) over the first `steps` gathered
  // steps, with `freq_threshold` (Hz) and `envelope_bonus` per unit of the
  // judged note's envelope; with it, every one of `prefixes` that it can
  // read off on its way.
  ScorePair score(const Composer& composer, double frequency, int steps, double freq_threshold,
                  double envelope_bonus, std::span<Prefix> prefixes = {});

 private:
  struct Step {
    double new_vol = 0.0;  // the judged note's envelope on this step
    int entry_end = 0;     // one past the step's last entry
    int tone_end = 0;      // tones met up to and including this step
  };
  struct Entry {
    // The entry's volume times the judged note's envelope on its step: the
    // first product of every term the entry adds to a score.
    double weight = 0.0;
    int tone = 0;
  };
  struct Tone {
    double frequency = 0.0;  // Hz
    bool same_inst = false;  // a unison with it counts as a note repeat
  };
  // What one tone makes of the judged frequency.
  struct Verdict {
    int first_match = 0;  // into matches_
    int match_count = 0;
    bool below = false;      // the lower frequency is below the threshold
    bool dissonant = false;  // no interval fits and not below
    double log_ratio = 0.0;  // ln(1 + adjusted ratio), for dissonant tones
    // Dissonant, fit by no interval, or fit by exactly one that is not a
    // unison: at most one term, formed without branches.
    bool one_pass = false;
    // For those terms: the weight of the single interval, the factor of a
    // tone below the threshold (1 otherwise, which leaves a product as it
    // is), and masks of all ones or all zeros over the bits of the
    // dissonant and of the single interval's term.
    double single_weight = 0.0;
    double below_factor = 1.0;
    std::uint64_t dissonant_mask = 0;
    std::uint64_t single_mask = 0;
  };
  struct Match {
    double weight = 0.0;
    bool unison = false;  // the ratio is exactly 1
  };
  // The running sums of a score.
  struct Sums {
    double cons = 0.0;
    double dis = 0.0;
    double biggest_unity_val = 0.0;  // the loudest unison with the same instrument so far
  };
  // Where a prefix is read off: after `sounding_steps` gathered steps, of
  // `steps` in the window.
  struct PrefixMark {
    int sounding_steps = 0;
    int steps = 0;
    Prefix* prefix = nullptr;
  };

  // ln(1 + adjusted ratio) for a dissonant tone, remembered: the same
  // candidates meet the same tones again and again (the half and quarter
  // sets repeat the full set's frequencies, neighbouring notes hear the same
  // tones), and the log is the dearest part of judging one.
  struct LogMemo {
    std::uint64_t argument_bits = 0;
    double log = 0.0;
  };

  // The index of the tone (frequency, same_inst) in tones_, added when new.
  int toneOf(double frequency, bool same_inst);
  double memoLog(double argument);
  // Adds the terms of the gathered steps from `step` up to `end_step` to
  // `sums`, `entry` being the first entry of `step`; both move on to
  // end_step.
  void addSteps(const Composer& composer, double envelope_bonus, int& step, int& entry, int end_step,
                Sums& sums) const;
  // The tones met on the first `sounding_steps` gathered steps.
  int toneCount(int sounding_steps) const;
  // The score from the sums of the sounding steps, with `silent_steps` when
  // the window's silent tail follows them.
  static ScorePair finishScore(const Sums& sums, bool silent_steps, double envelope_bonus);
  void makeBuckets(const Composer& composer, double tolerance);
  // Judges `frequency` (Hz) against one tone, writing the intervals that
  // fit it to `matches` in table order.
  void judge(const Composer& composer, const Tone& tone, double frequency, double freq_threshold,
             Verdict& verdict, Match* matches);

  // Gathers the window of the last gather call, leaving out the silent
  // tail's entries when `cut_silent_tail`.
  void gatherSteps(const Composer& composer, bool cut_silent_tail);
  // True when the judged note's envelope, +0 on song step `step`, stays +0
  // on every later step up to `last`; the steps' times must grow and the
  // decays must not be negative.
  bool silentOnwards(const Composer& composer, int step, int last) const;
  // The judged note's envelope on song step `step`.
  double envelopeOn(const song::SongValues& values, int step) const;

  // The arguments of the last gather call.
  int start_step_ = 0;  // the judged note's start step
  int sound_steps_ = 0;
  double duration_ = 0.0;  // seconds
  song::AsdrParams asdr_params_;
  int inst_ = 0;
  int first_step_ = 0;  // song step of the first gathered step
  int last_song_step_ = -1;
  int window_steps_ = 0;  // steps in the window, the silent tail's included
  std::vector<Step> steps_;  // the steps before the silent tail
  std::vector<Entry> entries_;
  std::vector<Tone> tones_;
  // Where toneOf finds a tone: open addressing over tones_, keyed by the
  // frequency's bits and same_inst. A slot belongs to the gathering whose
  // number it holds, so a new gathering starts with an empty table without
  // clearing it. Long windows of a long song meet thousands of tones.
  struct ToneSlot {
    std::uint64_t frequency_bits = 0;
    std::uint32_t gathering = 0;  // 0: never used
    bool same_inst = false;
    int tone = 0;
  };
  void growToneIndex();
  std::vector<ToneSlot> tone_index_;
  std::uint32_t gathering_ = 0;
  std::vector<Verdict> verdicts_;
  std::vector<PrefixMark> marks_;  // the prefixes of the current score
  std::vector<Match> matches_;
  // The intervals that can fit a frequency ratio, by a bucket of the ratio
  // (its binary exponent and the first bits of its mantissa): bucket b
  // lists table indices bucket_list_[bucket_start_[b] .. bucket_start_[b + 1]),
  // ascending. Made for one tolerance, and again when it changes.
  double bucket_tolerance_ = 0.0;
  // With the buckets: per interval of the table, and for the unison, the
  // first and last ratio it fits.
  std::vector<FitRange> fit_ranges_;
  FitRange unison_range_;
  std::uint64_t bucket_first_key_ = 0;
  std::vector<int> bucket_start_;
  std::vector<int> bucket_list_;
  // The logs last computed, each at the place a hash of its argument's bits
  // picks; an argument found there is the same double, so its log is too.
  std::vector<LogMemo> log_memo_;
};

}  // namespace compose
