// The fast partial group: one modulated partial computed a block of samples
// at a time, the transcendental functions applied to whole arrays. Compiled
// once for any x86-64 CPU and once for AVX2 with FMA (render_kernel_builds.h).
#include <algorithm>
#include <cmath>

#include "library/audio.h"
#include "library/helpers.h"
#include "synth/render_kernel_builds.h"

namespace synth {
namespace {

// Consecutive samples turned together: sixteen independent rotations keep
// the multiplier busy while each one waits for its previous step.
constexpr int phasor_lanes = 16;
static_assert(fast_block % phasor_lanes == 0, "a block holds whole phasor steps");

// sin(start + j * step) for the samples of a block, by rotating (cos, sin)
// pairs: the lanes hold consecutive samples and each turns by as many steps
// as there are lanes. Every block starts again from an exactly computed pair, so rounding
// cannot build up over a long note.
class Phasor {
 public:
  explicit Phasor(double step) {  // radians per sample
    for (int k = 0; k < phasor_lanes; ++k) {
      lane_cos_[k] = std::cos(k * step);
      lane_sin_[k] = std::sin(k * step);
    }
    turn_cos_ = std::cos(phasor_lanes * step);
    turn_sin_ = std::sin(phasor_lanes * step);
  }

  // Fills out[0 .. n - 1] (and up to the next whole step of lanes, which
  // the block arrays have room for); `start` is the first sample's argument.
  void fill(double start, double* out, int n) const {
    const double c0 = std::cos(start);
    const double s0 = std::sin(start);
    double c[phasor_lanes];
    double s[phasor_lanes];
    for (int k = 0; k < phasor_lanes; ++k) {
      c[k] = c0 * lane_cos_[k] - s0 * lane_sin_[k];
      s[k] = s0 * lane_cos_[k] + c0 * lane_sin_[k];
    }
    for (int j = 0; j < n; j += phasor_lanes) {
      for (int k = 0; k < phasor_lanes; ++k) {
        out[j + k] = s[k];
        const double next_c = c[k] * turn_cos_ - s[k] * turn_sin_;
        s[k] = s[k] * turn_cos_ + c[k] * turn_sin_;
        c[k] = next_c;
      }
    }
  }

 private:
  double lane_cos_[phasor_lanes];
  double lane_sin_[phasor_lanes];
  double turn_cos_;
  double turn_sin_;
};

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

// The values of one partial group that modulationArgument needs.
struct ModulationValues {
  double end_vibrato_strength;
  double vibrato_start;
  double rough_vol;
  double start_mod;
  double freq;    // Hz
  double offset;  // radians
};

// For the n samples of a block: the vibrato and roughness sum (kept for the
// tremulo) and the argument of the modulation's sine. A function of its own
// with unaliased arrays, so that the loop vectorises.
void modulationArgument(int n, const double* __restrict time_frac, const double* __restrict slow_sin,
                        const double* __restrict rough_sin, const double* __restrict strength,
                        const double* __restrict phase, double* __restrict mod_sum, double* __restrict wave,
                        const ModulationValues v) {
  for (int j = 0; j < n; ++j) {
    const double f = time_frac[j];
    const double vibrato_strength = v.end_vibrato_strength * f + (1 - f) * v.vibrato_start;  // linterp
    const double sum = vibrato_strength * slow_sin[j] + rough_sin[j] * v.rough_vol;
    // Without modulation start_mod is 0 and the ratio 0, so this is 0 too.
    const double mod_strength = v.start_mod * strength[j];
    mod_sum[j] = sum;
    wave[j] = sum * mod_strength + phase[j] * v.freq + v.offset;
  }
}

}  // namespace

// Every entry point has every call it makes inlined into it (flatten), so
// that no inline function of a shared header is emitted from the AVX2 build
// in AVX2 code, where the linker could pick it for callers built for any CPU.
[[gnu::flatten]] void compiled_kernels::playGroup(const song::ModPack& pack, const NoteContext& note,
                                                  const VectorMath& math, FastScratch& scratch, double* const samples,
                                                  const int length) {
  const song::InstrumentInfo& instrument = note.instrument;
  const GroupSetup setup = groupSetup(pack, note);
  const double start_mod = setup.start_mod;
  const double end_vibrato_strength = setup.end_vibrato_strength;
  const double partial_volume = setup.partial_volume;
  const double mod_log_ratio = setup.mod_log_ratio;
  const double net_inv_dur = setup.net_inv_dur;
  const double freq = note.freq;
  const double wave_squareness = instrument.wave_squareness;
  const double* const mod_ar = instrument.mod_ar.data();
  const int note_length = std::min(note.timing.note_length, length);

  // The modulation envelope's cubic on its first segment, where every sample
  // but the rare last few of a note lies, as library::cubicInterp forms it.
  const double p0 = mod_ar[0], p1 = mod_ar[1], p2 = mod_ar[2], p3 = mod_ar[3];
  const double a0 = p3 - p2 - p0 + p1;
  const double a1 = p0 - p1 - a0;
  const double a2 = p2 - p0;
  const int first_general = firstPastFirstSegment(note_length, net_inv_dur);
  // Copies of the group's values: the compiler cannot tell that the block
  // arrays written below do not overlap the records they come from, and would
  // not vectorise the loops otherwise.
  const double offset = pack.offset;              // radians
  const double vibrato_offset = pack.vibrato_offset;  // radians
  const double vibrato_start = pack.vibrato_strength;
  const double rough_vol = pack.rough_vol;
  const double tremulo_multiplier = pack.tremulo_multiplier;
  const double vibrato_freq = instrument.vibrato_freq;  // Hz
  const double rough_freq = instrument.rough_freq;      // Hz

  const Phasor slow(library::freq_to_step * instrument.vibrato_freq);
  const Phasor rough(library::freq_to_step * instrument.rough_freq);
  // The block arrays never overlap one another nor the note's samples.
  double* __restrict const phase = scratch.phase.data();  // radians at 1 Hz
  double* __restrict const time_frac = scratch.time_frac.data();
  double* __restrict const strength = scratch.a.data();
  double* __restrict const slow_sin = scratch.b.data();
  double* __restrict const rough_sin = scratch.c.data();
  double* __restrict const wave = scratch.d.data();
  double* __restrict const mod_sum = scratch.e.data();

  for (int i0 = 0; i0 < note_length; i0 += fast_block) {
    const int n = std::min(fast_block, note_length - i0);
    for (int j = 0; j < n; ++j) {
      const double time = library::fofi(i0 + j) * library::inv_sample_rate;  // seconds
      phase[j] = library::fofi(i0 + j) * library::freq_to_step + offset;
      time_frac[j] = time * net_inv_dur;
    }
    if (i0 + n <= first_general) {
      for (int j = 0; j < n; ++j) {
        const double f = (1.0 + time_frac[j]) - 1.0;
        const double f2 = f * f;
        strength[j] = mod_log_ratio * (((a0 * f * f2) + a1 * f2) + a2 * f + p1);
      }
    } else {
      generalStrength(instrument.mod_ar, time_frac, n, mod_log_ratio, strength);
    }
    math.exp(strength, strength, n);
    slow.fill(phase[0] * vibrato_freq + vibrato_offset, slow_sin, n);
    rough.fill(phase[0] * rough_freq + vibrato_offset, rough_sin, n);

    modulationArgument(n, time_frac, slow_sin, rough_sin, strength, phase, mod_sum, wave,
                       ModulationValues{end_vibrato_strength, vibrato_start, rough_vol, start_mod, freq, offset});
    math.sin(wave, wave, n);  // the modulation
    for (int j = 0; j < n; ++j) wave[j] = phase[j] * freq + wave[j];
    math.sin(wave, wave, n);  // the partial before squaring

    if (wave_squareness != 0.0) {
      // |y|^wave_squareness as one exp of a log. A zero sample takes the
      // power of 1 instead, so it stays zero even where the power of 0 would
      // be infinite.
      double* __restrict const power = strength;
      for (int j = 0; j < n; ++j) {
        const double magnitude = std::fabs(wave[j]);
        power[j] = magnitude == 0.0 ? 1.0 : magnitude;
      }
      math.log(power, power, n);
      for (int j = 0; j < n; ++j) power[j] *= wave_squareness;
      math.exp(power, power, n);
      for (int j = 0; j < n; ++j) wave[j] *= power[j];
    }
    double* __restrict const out = samples + i0;
    for (int j = 0; j < n; ++j) {
      const double tremulo = 1 - std::fabs(mod_sum[j]) * tremulo_multiplier;
      out[j] += wave[j] * (partial_volume * tremulo);
    }
  }
}

}  // namespace synth
