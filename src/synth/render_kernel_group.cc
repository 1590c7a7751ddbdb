// The fast partial group: one modulated partial computed a block of samples
// at a time. The oscillators whose phase is linear in time turn as phasors;
// the modulation strength is worked out for the whole block first, with one
// exp per block where its glide allows (glide_strength.h); everything else
// (phases, both sines, the squaring power and the sum into the note) runs in
// one loop over the block with the program's own quick maths (fast_math.h),
// which the compiler vectorises at the width of the build. Compiled once per
// CPU level (render_kernel_builds.h).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "library/audio.h"
#include "library/helpers.h"
#include "synth/fast_math.h"
#include "synth/glide_strength.h"
#include "synth/phasor.h"
#include "synth/render_kernel_builds.h"

namespace synth {
namespace {

// The first sample whose time fraction reaches the second segment of the
// modulation envelope (1.0 + time_frac >= 2.0), or note_length when none
// does. The time fraction never decreases with the sample, so a binary
// search finds it.
int firstPastFirstSegment(int note_length, double net_inv_dur) {
  const auto past = [net_inv_dur](int i) { return 1.0 + library::fofi(i) * library::inv_sample_rate * net_inv_dur >= 2.0; };
  int lo = 0;
  int hi = note_length;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (past(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// The values of one partial group that hold over the note, copied out of
// the records: the compiler cannot tell that the block arrays written in the
// loops do not overlap them, and would not vectorise the loops otherwise.
struct GroupValues {
  double offset;          // radians
  double vibrato_start;
  double vibrato_slope;   // per sample: the vibrato strength glides linearly over the note
  double rough_vol;
  double start_mod;
  double freq;            // Hz
  double wave_squareness;
  double tremulo_volume;  // partial_volume * tremulo_multiplier
  double partial_volume;
};

// The vibrato strength at a sample: the glide from vibrato_start to
// end_vibrato_strength over the note, linear in the sample index.
[[gnu::always_inline]] inline double vibratoStrength(double index, const GroupValues& v) {
  return v.vibrato_start + index * v.vibrato_slope;
}

// The bound under which quickSin's guard never acts (see fast_math.h): the
// largest sine argument, half of what its reduction keeps exact.
constexpr double max_in_range_sine_argument = 0x1p26;  // radians
// The oscillators' values stay within 1 by a few units in the last place;
// this bounds them with room to spare, and the modulation's own sine, which
// the carrier adds, likewise.
constexpr double oscillator_bound = 1.01;

// The largest |strength[j]| of a block; NaN when one is NaN.
double largestMagnitude(const double* __restrict strength, int n) {
  // |x| as bits grows with |x|, and NaN lies above every number.
  constexpr std::uint64_t magnitude_bits = 0x7fffffffffffffffULL;
  std::uint64_t largest_bits = 0;
  for (int j = 0; j < n; ++j) {
    const std::uint64_t b = fast_math::bitsOf(strength[j]) & magnitude_bits;
    largest_bits = b > largest_bits ? b : largest_bits;
  }
  return fast_math::fromBits(largest_bits);
}

// Whether every sample of a block keeps its sines' arguments within 2^26,
// where quickSin's guard never acts, so that the loop without it gives the
// same bits. `largest_strength` bounds the block's |modulation strength|.
// The bound of the argument takes each other term at its largest over the
// block: the carrier's phase and the vibrato strength are linear in the
// sample index, so at one end or the other.
bool blockInRange(int i0, int n, double largest_strength, const GroupValues& v) {
  if (!(largest_strength <= 0x1p1000)) return false;  // NaN, or too large for the bound below to stay finite
  const double ends[2] = {library::fofi(i0), library::fofi(i0 + n - 1)};  // sample indices
  double carrier = 0.0;  // radians
  double vibrato = 0.0;
  for (const double index : ends) {
    carrier = std::max(carrier, std::fabs((index * library::freq_to_step + v.offset) * v.freq));
    vibrato = std::max(vibrato, std::fabs(vibratoStrength(index, v)));
  }
  const double mod_sum = (vibrato + std::fabs(v.rough_vol)) * oscillator_bound;
  const double argument = mod_sum * largest_strength + carrier + std::fabs(v.offset) + oscillator_bound;
  return argument <= max_in_range_sine_argument;
}

// The partial of the n samples of a block from sample i0 on, added into out.
// `strength` holds the modulation strength, `slow_sin` and `rough_sin` the
// two oscillators. Squared selects the squaring power, so that the loop
// itself holds no branch and vectorises; First writes 0 plus the partial
// instead of adding it; InRange leaves out the guards and clamps
// of quickSin and quickPow, for blocks where blockInRange (and, for the
// power, |wave_squareness| <= max_in_range_power) shows they never act.

template <bool Squared, bool First, bool InRange>
[[gnu::always_inline]] inline void partialBlock(int i0, int n, const double* __restrict strength,
                                                const double* __restrict slow_sin,
                                                const double* __restrict rough_sin, double* __restrict out,
                                                const GroupValues v) {
  const double first = library::fofi(i0);
  for (int j = 0; j < n; ++j) {
    const double index = first + static_cast<double>(static_cast<LaneIndex>(j));  // i0 + j exactly; see LaneIndex
    const double phase = index * library::freq_to_step + v.offset;  // radians at 1 Hz
    const double mod_sum = vibratoStrength(index, v) * slow_sin[j] + rough_sin[j] * v.rough_vol;
    const double mod_strength = strength[j];
    const double carrier = phase * v.freq;  // radians
    const double modulation_argument = mod_sum * mod_strength + carrier + v.offset;
    const double modulation = InRange ? fast_math::quickSinInRange(modulation_argument)
                                      : fast_math::quickSin(modulation_argument);
    double wave = InRange ? fast_math::quickSinInRange(carrier + modulation) : fast_math::quickSin(carrier + modulation);
    if constexpr (Squared) {
      // |y|^wave_squareness. quickPow keeps the power of 0 finite, so a zero
      // sample stays zero even where the power of 0 would be infinite.
      wave *= InRange ? fast_math::quickPowInRange(std::fabs(wave), v.wave_squareness)
                      : fast_math::quickPow(std::fabs(wave), v.wave_squareness);
    }
    // partial_volume times the tremolo 1 - |mod_sum| tremulo_multiplier
    const double partial = wave * (v.partial_volume - std::fabs(mod_sum) * v.tremulo_volume);
    if constexpr (First)
      out[j] = 0.0 + partial;  // as added to a cleared sample, -0 included
    else
      out[j] += partial;
  }
}

template <bool Squared, bool First>
[[gnu::always_inline]] inline void partialBlockFor(bool in_range, int i0, int n, const double* __restrict strength,
                                                   const double* __restrict slow_sin,
                                                   const double* __restrict rough_sin, double* __restrict out,
                                                   const GroupValues v) {
  if (in_range)
    partialBlock<Squared, First, true>(i0, n, strength, slow_sin, rough_sin, out, v);
  else
    partialBlock<Squared, First, false>(i0, n, strength, slow_sin, rough_sin, out, v);
}

}  // namespace

// Every entry point has every call it makes inlined into it (flatten), so
// that no inline function of a shared header is emitted from a build for a
// newer CPU in its instructions, where the linker could pick it for callers
// built for any CPU.
[[gnu::flatten]] void compiled_kernels::playGroup(const song::ModPack& pack, const NoteContext& note,
                                                  FastScratch& scratch, double* const samples, const int length,
                                                  const bool first) {
  const song::InstrumentInfo& instrument = note.instrument;
  const GroupSetup setup = groupSetup(pack, note);
  // The glide's ratio with this program's log, like every other
  // transcendental value of the fast path.
  const double mod_log_ratio =
      setup.unmodulated ? 0.0 : fast_math::fastLog((setup.start_mod * pack.time_decay) / setup.start_mod);
  const double net_inv_dur = setup.net_inv_dur;
  const double* const mod_ar = instrument.mod_ar.data();
  const int note_length = std::min(note.timing.note_length, length);

  // The modulation envelope's cubic on its first segment, where every sample
  // but the rare last few of a note lies, as library::cubicInterp forms it.
  const double p0 = mod_ar[0], p1 = mod_ar[1], p2 = mod_ar[2], p3 = mod_ar[3];
  const double a0 = p3 - p2 - p0 + p1;
  const double a1 = p0 - p1 - a0;
  const double a2 = p2 - p0;
  const int first_general = firstPastFirstSegment(note_length, net_inv_dur);
  const double offset = pack.offset;                  // radians
  const double vibrato_offset = pack.vibrato_offset;  // radians
  const double vibrato_freq = instrument.vibrato_freq;  // Hz
  const double rough_freq = instrument.rough_freq;      // Hz
  const double vibrato_slope =
      library::inv_sample_rate * net_inv_dur * (setup.end_vibrato_strength - pack.vibrato_strength);  // per sample
  const GroupValues values{offset,
                           pack.vibrato_strength,
                           vibrato_slope,
                           pack.rough_vol,
                           setup.start_mod,
                           note.freq,
                           instrument.wave_squareness,
                           setup.partial_volume * pack.tremulo_multiplier,
                           setup.partial_volume};

  // Without the power's clamp |wave_squareness log2 |wave|| stays within
  // 1022 by itself (see quickPowInRange).
  const bool power_in_range = std::fabs(values.wave_squareness) <= fast_math::max_in_range_power;
  const Phasor slow(library::freq_to_step * vibrato_freq);
  const Phasor rough(library::freq_to_step * rough_freq);
  // The block arrays never overlap one another nor the note's samples.
  double* __restrict const time_frac = scratch.time_frac.data();
  double* __restrict const strength = scratch.a.data();  // the modulation strength, per sample
  double* __restrict const slow_sin = scratch.b.data();
  double* __restrict const rough_sin = scratch.c.data();
  const BlockGlide glide{setup.start_mod, mod_log_ratio, a0, a1, a2, p1, library::inv_sample_rate * net_inv_dur};

  // Where the oscillators start in each block: the sines and cosines of
  // every block at once, in a loop that vectorises, instead of two of each
  // per block on their own.
  const int blocks = (note_length + fast_block - 1) / fast_block;
  double* __restrict const slow_cos0 = scratch.block_starts.data();
  double* __restrict const slow_sin0 = slow_cos0 + blocks;
  double* __restrict const rough_cos0 = slow_sin0 + blocks;
  double* __restrict const rough_sin0 = rough_cos0 + blocks;
  for (int b = 0; b < blocks; ++b) {
    const double first_phase = library::fofi(b * fast_block) * library::freq_to_step + offset;  // radians at 1 Hz
    const double slow_start = first_phase * vibrato_freq + vibrato_offset;
    const double rough_start = first_phase * rough_freq + vibrato_offset;
    slow_cos0[b] = fast_math::fastCos(slow_start);
    slow_sin0[b] = fast_math::fastSin(slow_start);
    rough_cos0[b] = fast_math::fastCos(rough_start);
    rough_sin0[b] = fast_math::fastSin(rough_start);
  }

  for (int i0 = 0; i0 < note_length; i0 += fast_block) {
    const int n = std::min(fast_block, note_length - i0);
    const int b = i0 / fast_block;
    double largest_strength = i0 + n <= first_general ? glideStrength(glide, i0, n, strength) : -1.0;
    if (largest_strength < 0.0) {
      // The exponent per sample into the same array, then its exp.
      if (i0 + n <= first_general) {
        for (int j = 0; j < n; ++j) {
          const double time = library::fofi(i0 + j) * library::inv_sample_rate;  // seconds
          const double f = (1.0 + time * net_inv_dur) - 1.0;
          const double f2 = f * f;
          strength[j] = mod_log_ratio * (((a0 * f * f2) + a1 * f2) + a2 * f + p1);
        }
      } else {
        for (int j = 0; j < n; ++j) time_frac[j] = library::fofi(i0 + j) * library::inv_sample_rate * net_inv_dur;
        generalStrength(instrument.mod_ar, time_frac, n, mod_log_ratio, strength);
      }
      // Without modulation start_mod is 0 and the exponent 0, so this is 0 too.
      for (int j = 0; j < n; ++j) strength[j] = setup.start_mod * fast_math::quickExp(strength[j]);
      largest_strength = largestMagnitude(strength, n);
    }
    slow.fill(slow_cos0[b], slow_sin0[b], slow_sin, n);
    rough.fill(rough_cos0[b], rough_sin0[b], rough_sin, n);
    double* const out = samples + i0;
    const bool in_range = power_in_range && blockInRange(i0, n, largest_strength, values);
    if (values.wave_squareness != 0.0) {
      if (first)
        partialBlockFor<true, true>(in_range, i0, n, strength, slow_sin, rough_sin, out, values);
      else
        partialBlockFor<true, false>(in_range, i0, n, strength, slow_sin, rough_sin, out, values);
    } else if (first) {
      partialBlockFor<false, true>(in_range, i0, n, strength, slow_sin, rough_sin, out, values);
    } else {
      partialBlockFor<false, false>(in_range, i0, n, strength, slow_sin, rough_sin, out, values);
    }
  }
}

}  // namespace synth
