// The fast envelope-and-chorus pass and attack noise, a block of samples at a
// time with the program's own maths (fast_math.h) in loops the compiler
// vectorises. Compiled once per CPU level (render_kernel_builds.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "library/audio.h"
#include "library/helpers.h"
#include "synth/chorus_delay.h"
#include "synth/fast_math.h"
#include "synth/phasor.h"
#include "synth/render_kernel_builds.h"

namespace synth {
namespace {

// The factors by which an envelope decaying at `decay` (per second) falls
// over j = 0 .. fast_block - 1 samples: exp(-j / sample_rate * decay).
void decaySteps(double decay, double* __restrict out) {
  for (int j = 0; j < fast_block; ++j)
    out[j] = fast_math::fastExp(-(library::fofi(j) * library::inv_sample_rate) * decay);
}

// The decay factors of one envelope over a block, for its held and its
// released stretch.
struct EnvelopeSteps {
  const double* held;
  const double* released;
};

EnvelopeSteps envelopeSteps(const song::AsdrParams& p, double* held, double* released) {
  decaySteps(p.slow_decay, held);
  decaySteps(p.end_decay, released);
  return EnvelopeSteps{held, released};
}

// A block that lies wholly in the held or wholly in the released stretch:
// the envelope at its first sample (one exp, since the exponent is linear in
// time there) and the per-sample decay factors. `step` is null for any other
// block.
struct StraightBlock {
  double start;
  const double* step;
};

StraightBlock straightBlock(const song::AsdrParams& p, double duration, int i0, int n, const EnvelopeSteps& steps) {
  const double rise = p.rise;              // seconds
  const double held_end = duration + rise;  // seconds
  const double first_time = library::fofi(i0) * library::inv_sample_rate;          // seconds
  const double last_time = library::fofi(i0 + n - 1) * library::inv_sample_rate;  // seconds
  if (first_time > rise && last_time <= held_end)
    return {fast_math::fastExp(-((first_time - rise) * p.slow_decay)), steps.held};
  if (first_time > held_end && first_time > rise)
    return {fast_math::fastExp(-p.slow_decay * duration - (first_time - held_end) * p.end_decay), steps.released};
  return {0.0, nullptr};
}

// out[j] = asdr(p, duration, (i0 + j) / sample_rate) for the n samples of a
// block: a straight block's first value times the decay factors, any other
// the exponent of the decay each sample lies in, its exp, then the
// smoothstep over the rise, written without branches so that the loops
// vectorise.
void envelopeBlock(const song::AsdrParams& p, double duration, int i0, int n, const EnvelopeSteps& steps,
                   double* __restrict out) {
  const StraightBlock straight = straightBlock(p, duration, i0, n, steps);
  if (straight.step != nullptr) {
    const double start = straight.start;
    const double* __restrict const step = straight.step;
    for (int j = 0; j < n; ++j) out[j] = start * step[j];
    return;
  }
  // Copies, so the compiler knows the stores to `out` leave them alone.
  const double rise = p.rise;              // seconds
  const double slow_decay = p.slow_decay;  // per second
  const double end_decay = p.end_decay;    // per second
  const double held_end = duration + rise;  // seconds
  for (int j = 0; j < n; ++j) {
    const double t = library::fofi(i0 + j) * library::inv_sample_rate;  // seconds
    const double x = t > 0.0 ? t : 0.0;
    const double held = -((x - rise) * slow_decay);
    const double released = -slow_decay * duration - (x - held_end) * end_decay;
    out[j] = fast_math::fastExp(x <= rise ? 0.0 : (x <= held_end ? held : released));
  }
  if (library::fofi(i0) * library::inv_sample_rate > rise) return;  // the block lies past the rise
  // With no rise at all the note starts silent at its very first instant.
  const double inv_rise = rise > 0.0 ? 1 / rise : 0.0;  // per second
  for (int j = 0; j < n; ++j) {
    const double t = library::fofi(i0 + j) * library::inv_sample_rate;
    const double x = t > 0.0 ? t : 0.0;
    const double u = x * inv_rise;
    out[j] = x <= rise ? (u * u) * (3 - 2 * u) : out[j];
  }
}

// samples[j] *= asdr(...) for the n samples of a block: a straight block's
// factors formed in the product itself, any other block's through `volume`.
void applyEnvelope(const song::AsdrParams& p, double duration, int i0, int n, const EnvelopeSteps& steps,
                   double* __restrict volume, double* __restrict samples) {
  const StraightBlock straight = straightBlock(p, duration, i0, n, steps);
  if (straight.step != nullptr) {
    const double start = straight.start;
    const double* __restrict const step = straight.step;
    for (int j = 0; j < n; ++j) samples[j] *= start * step[j];
    return;
  }
  envelopeBlock(p, duration, i0, n, steps, volume);
  for (int j = 0; j < n; ++j) samples[j] *= volume[j];
}

// The delays of one chorus voice for the samples of a block, in a loop that
// vectorises.
void chorusDelays(const DelayGlide& g, int i0, int n, int* __restrict out) {
  for (int j = 0; j < n; ++j) out[j] = chorusDelayAt(g, i0 + j);
}

// Delays compared at once when looking for the end of a run: one vector
// of ints in the widest build.
constexpr int run_search_width = 16;

// One past the last of the samples j .. n - 1 that share delay[j]. Runs are
// hundreds of samples long, so the search compares whole groups of delays
// (a loop the compiler vectorises) and finishes one by one in the group
// where the delay changes.
int runEnd(const int* __restrict delay, int j, int n) {
  const int run_delay = delay[j];
  int end = j + 1;
  while (end + run_search_width <= n) {
    int differs = 0;
    for (int k = 0; k < run_search_width; ++k) differs |= delay[end + k] ^ run_delay;
    if (differs != 0) break;
    end += run_search_width;
  }
  while (end < n && delay[end] == run_delay) ++end;
  return end;
}

// Marks in diff where the copies of one chorus voice of the n samples of a
// block start and where they end. The delay changes by a sample only every
// few hundred samples, so a block falls into runs of one delay; the copies of
// such a run start on consecutive samples, and when they all end inside the
// note two shifted loops mark them, in a way that vectorises. Other runs are
// marked sample by sample. `run(j)` gives the delay of sample j and the end
// of its run.
template <class Run>
void markChorusCopies(const double* __restrict output, const Run& run, int n, int i0, double decay,
                      std::int64_t spread, int note_length, double* __restrict diff) {
  const std::int64_t last_sample = note_length - 1;
  int j = 0;
  while (j < n) {
    const auto [run_delay, run_end] = run(j);  // samples
    const std::int64_t run_first = std::int64_t{i0} + run_delay;  // where sample j = 0 of the block would copy to
    if (spread >= 0 && run_first + (run_end - 1) + spread <= last_sample) {
      // Sample m's copies start at marks[m] and end at marks[m + width].
      // Every mark gets its start before its end, as when all the starts
      // of the run are marked first, so the sums come out the same; where
      // both fall on one mark, one pass reads and writes it once.
      double* __restrict const marks = diff + run_first;
      const std::int64_t width = spread + 1;  // samples
      const int starts_only = static_cast<int>(std::min<std::int64_t>(run_end, j + width));
      for (int m = j; m < starts_only; ++m) marks[m] += output[m] * decay;
      for (int m = starts_only; m < run_end; ++m) marks[m] = (marks[m] + output[m] * decay) - output[m - width] * decay;
      const std::int64_t ends_from = std::max<std::int64_t>(run_end, j + width);
      for (std::int64_t m = ends_from; m < run_end + width; ++m) marks[m] -= output[m - width] * decay;
    } else {
      for (int m = j; m < run_end; ++m) {
        const std::int64_t first = run_first + m;
        const std::int64_t end = std::min<std::int64_t>(first + spread, last_sample);
        if (first > end) continue;
        const double copy = output[m] * decay;
        diff[first] += copy;
        diff[end + 1] -= copy;
      }
    }
    j = run_end;
  }
}

// The running sum of the chorus marks is taken in segments of this many
// samples, and this many segments side by side. One serial sum over the note
// waits on each addition in turn (4 cycles a sample); side by side, the
// segments' sums run at once.
constexpr int mark_segment = 256;  // samples
constexpr int segments_side_by_side = 8;

// Replaces diff[s0 .. s0 + n - 1] by its running sum from zero.
void segmentSum(double* __restrict diff, int s0, int n) {
  double sum = 0.0;
  for (int k = s0; k < s0 + n; ++k) {
    sum += diff[k];
    diff[k] = sum;
  }
}

// Adds diff[s0 .. s0 + count - 1], each segment of mark_segment samples
// already summed from zero, into samples with the total of the segments
// before each (`before`, summed in order and carried on), and clears them.
void addSegmentSums(double* __restrict diff, int s0, int count, double& before, double* __restrict samples) {
  for (int first = s0; first < s0 + count; first += mark_segment) {
    const int n = std::min(mark_segment, s0 + count - first);
    const double total = diff[first + n - 1];
    for (int k = first; k < first + n; ++k) {
      samples[k] += before + diff[k];
      diff[k] = 0.0;
    }
    before += total;
  }
}

// Adds the running sum of the marks diff[0 .. note_length - 1] into samples
// and clears diff[0 .. note_length] for the next note. The sum is defined by
// its segments, not by the width of the build: each segment of mark_segment
// samples sums its own marks from zero, and adds the total of the segments
// before it, summed in order. Every build and every thread count therefore
// adds the same numbers in the same order. A group of segments summed side
// by side is added into the samples at once, while it is in the first-level
// cache.
void addMarkSums(double* __restrict diff, int note_length, double* __restrict samples) {
  constexpr int group = mark_segment * segments_side_by_side;  // samples
  double before = 0.0;  // the total of the segments before the next one
  int s0 = 0;
  for (; s0 + group <= note_length; s0 += group) {
    double sum[segments_side_by_side] = {};
    for (int k = s0; k < s0 + mark_segment; ++k) {
      for (int l = 0; l < segments_side_by_side; ++l) {
        sum[l] += diff[k + l * mark_segment];
        diff[k + l * mark_segment] = sum[l];
      }
    }
    addSegmentSums(diff, s0, group, before, samples);
  }
  for (int first = s0; first < note_length; first += mark_segment)
    segmentSum(diff, first, std::min(mark_segment, note_length - first));
  addSegmentSums(diff, s0, note_length - s0, before, samples);
  diff[note_length] = 0.0;
}

}  // namespace

// The entry points are flattened for the reason given in
// render_kernel_group.cc.
[[gnu::flatten]] void compiled_kernels::envelopeAndChorus(const NoteContext& note, int last, FastScratch& scratch,
                                                          double* const chorus_diff, double* __restrict const samples,
                                                          const int length) {
  const song::InstrumentInfo& instrument = note.instrument;
  const int note_length = std::min(note.timing.note_length, length);
  last = std::min(last, note_length - 1);
  if (last < 0) return;
  double* __restrict const volume = scratch.a.data();
  const EnvelopeSteps steps =
      envelopeSteps(instrument.asdr_params, scratch.held_step.data(), scratch.released_step.data());

  if (instrument.chorus_ar.empty()) {
    for (int i0 = 0; i0 <= last; i0 += fast_block) {
      const int n = std::min(fast_block, last + 1 - i0);
      applyEnvelope(instrument.asdr_params, note.duration, i0, n, steps, volume, samples + i0);
    }
    return;
  }

  // Each copy of an enveloped sample adds the same value to a run of later
  // samples. Marking where each run starts and where it ends and summing the
  // marks once over the note gives every copy in one pass instead of one
  // addition per copied sample. Copies land on samples that are already
  // enveloped, so the envelope must not see them: the sum is added last.
  // chorus_diff holds note_length + 1 zeros on entry.
  double* __restrict const diff = chorus_diff;
  const double inv_base_samples = 1 / note.timing.base_samples;
  int* __restrict const delay = scratch.delay.data();
  for (int i0 = 0; i0 <= last; i0 += fast_block) {
    const int n = std::min(fast_block, last + 1 - i0);
    double* __restrict const output = samples + i0;
    applyEnvelope(instrument.asdr_params, note.duration, i0, n, steps, volume, output);
    for (const song::ChorusVoice& voice : instrument.chorus_ar) {
      const DelayGlide glide{inv_base_samples, library::fofi(note_length), voice.chorus_delay_start,
                             voice.chorus_delay_end};
      if (delaysMonotone(glide)) {
        // A few delays per run instead of one per sample.
        const auto run = [&](int j) {
          const int run_delay = chorusDelayAt(glide, i0 + j);
          return std::pair{run_delay, monotoneRunEnd(glide, i0, j, n, run_delay)};
        };
        markChorusCopies(output, run, n, i0, voice.chorus_decay, voice.chorus_spread, note_length, diff);
      } else {
        chorusDelays(glide, i0, n, delay);
        const auto run = [&](int j) { return std::pair{delay[j], runEnd(delay, j, n)}; };
        markChorusCopies(output, run, n, i0, voice.chorus_decay, voice.chorus_spread, note_length, diff);
      }
    }
  }
  addMarkSums(diff, note_length, samples);
}

[[gnu::flatten]] void compiled_kernels::startNoise(const NoteContext& note, double end_allowance, FastScratch& scratch,
                                                   double* const samples, const int length) {
  const song::NoiseParams& noise_params = note.instrument.noise;
  const int note_length = std::min(note.timing.note_length, length);
  const int last = startNoiseLast(noise_params, end_allowance, note_length);
  if (last < 0) return;
  const song::AsdrParams noise_envelope{noise_params.noise_rise_time, 0.0, noise_params.noise_decay};
  const EnvelopeSteps steps = envelopeSteps(noise_envelope, scratch.held_step.data(), scratch.released_step.data());

  double* __restrict const volume = scratch.d.data();
  double* __restrict const mod_sin = scratch.b.data();
  double* __restrict const time_sin = scratch.c.data();
  double* __restrict const fm_step = scratch.noise_fm_step.data();
  const double noise_decay = noise_params.noise_decay;        // per second
  const double noise_mod = noise_params.noise_mod;            // radians per second
  const double noise_base = noise_params.noise_base;          // radians per second
  const double noise_strength = noise_params.noise_strength;
  const double noise_volume = noise_params.noise_volume;
  // The modulation's amount decays exponentially, so a block's amounts are
  // one exp at its first sample times per-sample factors; its sine and the
  // sine of the time itself have linear phases and turn as phasors.
  const double fm_decay = noise_decay / noise_fm_slowdown;  // per second
  decaySteps(fm_decay, fm_step);
  const Phasor mod_phasor(noise_mod / library::sample_rate);
  const Phasor time_phasor(1 / library::sample_rate);
  // Where the two sines start and the modulation's amount in each block:
  // every block's at once, in a loop that vectorises.
  const int blocks = last / fast_block + 1;
  double* __restrict const mod_cos0 = scratch.block_starts.data();
  double* __restrict const mod_sin0 = mod_cos0 + blocks;
  double* __restrict const time_cos0 = mod_sin0 + blocks;
  double* __restrict const time_sin0 = time_cos0 + blocks;
  double* __restrict const fm_start = time_sin0 + blocks;
  for (int b = 0; b < blocks; ++b) {
    const double first_time = library::fofi(b * fast_block) / library::sample_rate;  // seconds
    mod_cos0[b] = fast_math::fastCos(first_time * noise_mod);
    mod_sin0[b] = fast_math::fastSin(first_time * noise_mod);
    time_cos0[b] = fast_math::fastCos(first_time);
    time_sin0[b] = fast_math::fastSin(first_time);
    fm_start[b] = fast_math::fastExp(-first_time * fm_decay) * noise_strength;
  }
  for (int i0 = 0; i0 <= last; i0 += fast_block) {
    const int n = std::min(fast_block, last + 1 - i0);
    const int b = i0 / fast_block;
    envelopeBlock(noise_envelope, 0.0, i0, n, steps, volume);
    mod_phasor.fill(mod_cos0[b], mod_sin0[b], mod_sin, n);
    time_phasor.fill(time_cos0[b], time_sin0[b], time_sin, n);
    const double fm_amount = fm_start[b];
    double* __restrict const out = samples + i0;
    const double first = library::fofi(i0);
    for (int j = 0; j < n; ++j) {
      // i0 + j exactly, from a narrow offset: see LaneIndex. Times 1 /
      // sample_rate rather than divided by it: a unit in the last place
      // from the quotient at most, and a division per sample was about a
      // seventh of the attack noise.
      const double time = (first + static_cast<double>(static_cast<LaneIndex>(j))) * library::inv_sample_rate;  // seconds
      const double wave = fast_math::quickSin(time * noise_base + (fm_amount * fm_step[j]) * mod_sin[j]);
      out[j] += (wave - time_sin[j]) * (volume[j] * noise_volume);
    }
  }
}

}  // namespace synth
