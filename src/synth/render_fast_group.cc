// The fast partial group: one modulated partial computed a block of samples
// at a time, the transcendental functions applied to whole arrays.
#include <algorithm>
#include <cmath>

#include "library/a_lib.h"
#include "library/helpers.h"
#include "synth/render_fast.h"

namespace synth {
namespace {

constexpr int phasor_lanes = 4;  // consecutive samples turned together
static_assert(fast_block % phasor_lanes == 0, "a block holds whole phasor steps");

// sin(start + j * step) for the samples of a block, by rotating (cos, sin)
// pairs: four lanes hold four consecutive samples and turn by four steps at a
// time. Every block starts again from an exactly computed pair, so rounding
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
  const auto past = [net_inv_dur](int i) { return 1.0 + library::fofi(i) * inv_sample_rate * net_inv_dur >= 2.0; };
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

}  // namespace

void playGroupFast(const ModPack& pack, const NoteContext& note, const VectorMath& math, FastScratch& scratch,
                   std::span<double> temp_ar) {
  const InstrumentInfo& instrument = note.instrument;
  const double start_mod = library::linterp(pack.start_low, pack.start_high, note.f_frac);
  const double end_mod = start_mod * pack.time_decay;
  const double end_vibrato_strength = pack.vibrato_decay * pack.vibrato_strength;
  const double partial_volume = pack.volume / std::sqrt(note.freq);
  const bool unmodulated = start_mod == 0.0;
  const double mod_log_ratio = unmodulated ? 0.0 : std::log(end_mod / start_mod);
  const double net_inv_dur = 1 / (note.timing.rise_time + note.duration + note.timing.end_duration);
  const double freq = note.freq;
  const double wave_squareness = instrument.wave_squareness;
  const std::span<const double> mod_ar(instrument.mod_ar);
  const int note_length = std::min(note.timing.note_length, static_cast<int>(temp_ar.size()));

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

  const Phasor slow(freq_to_step * instrument.vibrato_freq);
  const Phasor rough(freq_to_step * instrument.rough_freq);
  double* const phase = scratch.phase.data();  // radians at 1 Hz
  double* const time_frac = scratch.time_frac.data();
  double* const strength = scratch.a.data();
  double* const slow_sin = scratch.b.data();
  double* const rough_sin = scratch.c.data();
  double* const wave = scratch.d.data();
  double* const mod_sum = scratch.e.data();

  for (int i0 = 0; i0 < note_length; i0 += fast_block) {
    const int n = std::min(fast_block, note_length - i0);
    for (int j = 0; j < n; ++j) {
      const double time = library::fofi(i0 + j) * inv_sample_rate;  // seconds
      phase[j] = library::fofi(i0 + j) * freq_to_step + offset;
      time_frac[j] = time * net_inv_dur;
    }
    if (i0 + n <= first_general) {
      for (int j = 0; j < n; ++j) {
        const double f = (1.0 + time_frac[j]) - 1.0;
        const double f2 = f * f;
        strength[j] = mod_log_ratio * (((a0 * f * f2) + a1 * f2) + a2 * f + p1);
      }
    } else {
      for (int j = 0; j < n; ++j)
        strength[j] = mod_log_ratio * library::A_lib::cubicInterp(mod_ar, 1.0 + time_frac[j]);
    }
    math.exp(strength, strength, n);
    slow.fill(phase[0] * vibrato_freq + vibrato_offset, slow_sin, n);
    rough.fill(phase[0] * rough_freq + vibrato_offset, rough_sin, n);

    for (int j = 0; j < n; ++j) {
      const double f = time_frac[j];
      const double vibrato_strength = end_vibrato_strength * f + (1 - f) * vibrato_start;  // linterp
      const double sum = vibrato_strength * slow_sin[j] + rough_sin[j] * rough_vol;
      // Without modulation start_mod is 0 and the ratio 0, so this is 0 too.
      const double mod_strength = start_mod * strength[j];
      mod_sum[j] = sum;
      wave[j] = sum * mod_strength + phase[j] * freq + offset;
    }
    math.sin(wave, wave, n);  // the modulation
    for (int j = 0; j < n; ++j) wave[j] = phase[j] * freq + wave[j];
    math.sin(wave, wave, n);  // the partial before squaring

    if (wave_squareness != 0.0) {
      // |y|^wave_squareness as one exp of a log. A zero sample takes the
      // power of 1 instead, so it stays zero even where the power of 0 would
      // be infinite.
      double* const power = strength;
      for (int j = 0; j < n; ++j) {
        const double magnitude = std::fabs(wave[j]);
        power[j] = magnitude == 0.0 ? 1.0 : magnitude;
      }
      math.log(power, power, n);
      for (int j = 0; j < n; ++j) power[j] *= wave_squareness;
      math.exp(power, power, n);
      for (int j = 0; j < n; ++j) wave[j] *= power[j];
    }
    double* const out = temp_ar.data() + i0;
    for (int j = 0; j < n; ++j) {
      const double tremulo = 1 - std::fabs(mod_sum[j]) * tremulo_multiplier;
      out[j] += wave[j] * (partial_volume * tremulo);
    }
  }
}

}  // namespace synth
