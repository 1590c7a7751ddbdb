// The fast envelope-and-chorus pass and attack noise, a block of samples at a
// time with array maths.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "library/helpers.h"
#include "synth/render_fast.h"

namespace synth {
namespace {

// out[j] = asdr(p, duration, (i0 + j) / 44100) for the n samples of a block:
// the exponents of the two decays first, one array exp, then the smoothstep
// over the rise. Written without branches so that the loops vectorise.
void envelopeBlock(const AsdrParams& p, double duration, int i0, int n, const VectorMath& math, double* out) {
  // Copies, so the compiler knows the stores to `out` leave them alone.
  const double rise = p.rise;              // seconds
  const double slow_decay = p.slow_decay;  // per second
  const double end_decay = p.end_decay;    // per second
  const double held_end = duration + rise;  // seconds
  for (int j = 0; j < n; ++j) {
    const double t = library::fofi(i0 + j) * inv_sample_rate;  // seconds
    const double x = t > 0.0 ? t : 0.0;
    const double held = -((x - rise) * slow_decay);
    const double released = -slow_decay * duration - (x - held_end) * end_decay;
    out[j] = x <= rise ? 0.0 : (x <= held_end ? held : released);
  }
  math.exp(out, out, n);
  if (library::fofi(i0) * inv_sample_rate > rise) return;  // the block lies past the rise
  // With no rise at all the note starts silent at its very first instant.
  const double inv_rise = rise > 0.0 ? 1 / rise : 0.0;  // per second
  for (int j = 0; j < n; ++j) {
    const double t = library::fofi(i0 + j) * inv_sample_rate;
    const double x = t > 0.0 ? t : 0.0;
    const double u = x * inv_rise;
    out[j] = x <= rise ? (u * u) * (3 - 2 * u) : out[j];
  }
}

// The delays of one chorus voice for the samples of a block, as chorusDelay
// gives them, in a loop that vectorises.
void chorusDelays(const ChorusVoice& voice, int i0, int n, double inv_base_samples, int note_length, int* out) {
  const double cap = library::fofi(note_length);
  const double delay_start = voice.chorus_delay_start;  // samples
  const double delay_end = voice.chorus_delay_end;      // samples
  for (int j = 0; j < n; ++j) {
    const double t = library::fofi(i0 + j) * inv_base_samples;
    const double t_frac = t < 1.0 ? t : 1.0;
    const double delay = delay_end * t_frac + (1 - t_frac) * delay_start;
    const double kept = delay > 0.0 ? (delay < cap ? delay : cap) : 0.0;
    out[j] = static_cast<int>(kept);
  }
}

}  // namespace

void envelopeAndChorusFast(const NoteContext& note, int last, const VectorMath& math, FastScratch& scratch,
                           std::span<double> temp_ar) {
  const InstrumentInfo& instrument = note.instrument;
  const int note_length = std::min(note.timing.note_length, static_cast<int>(temp_ar.size()));
  last = std::min(last, note_length - 1);
  if (last < 0) return;
  double* const volume = scratch.a.data();
  double* const samples = temp_ar.data();

  if (instrument.chorus_ar.empty()) {
    for (int i0 = 0; i0 <= last; i0 += fast_block) {
      const int n = std::min(fast_block, last + 1 - i0);
      envelopeBlock(instrument.asdr_params, note.duration, i0, n, math, volume);
      for (int j = 0; j < n; ++j) samples[i0 + j] *= volume[j];
    }
    return;
  }

  // Each copy of an enveloped sample adds the same value to a run of later
  // samples. Marking where each run starts and where it ends and summing the
  // marks once over the note gives every copy in one pass instead of one
  // addition per copied sample. Copies land on samples that are already
  // enveloped, so the envelope must not see them: the sum is added last.
  std::vector<double>& diff = scratch.chorus_diff;
  diff.assign(static_cast<size_t>(note_length) + 1, 0.0);
  const double inv_base_samples = 1 / note.timing.base_samples;
  int* const delay = scratch.delay.data();
  for (int i0 = 0; i0 <= last; i0 += fast_block) {
    const int n = std::min(fast_block, last + 1 - i0);
    envelopeBlock(instrument.asdr_params, note.duration, i0, n, math, volume);
    double* const output = samples + i0;
    for (int j = 0; j < n; ++j) output[j] *= volume[j];
    for (const ChorusVoice& voice : instrument.chorus_ar) {
      chorusDelays(voice, i0, n, inv_base_samples, note_length, delay);
      for (int j = 0; j < n; ++j) {
        const std::int64_t first = std::int64_t{i0} + j + delay[j];
        const std::int64_t end = std::min<std::int64_t>(first + voice.chorus_spread, note_length - 1);
        if (first > end) continue;
        const double copy = output[j] * voice.chorus_decay;
        diff[static_cast<size_t>(first)] += copy;
        diff[static_cast<size_t>(end) + 1] -= copy;
      }
    }
  }
  double copies = 0.0;
  for (int k = 0; k < note_length; ++k) {
    copies += diff[static_cast<size_t>(k)];
    samples[k] += copies;
  }
}

void playStartNoiseFast(const NoteContext& note, double end_allowance, const VectorMath& math, FastScratch& scratch,
                        std::span<double> temp_ar) {
  const NoiseParams& noise_params = note.instrument.noise;
  const int note_length = std::min(note.timing.note_length, static_cast<int>(temp_ar.size()));
  const double noise_end = sample_rate * end_allowance / noise_params.noise_decay;  // samples
  int last = note_length - 1;
  if (noise_end <= -1.0)
    last = -1;
  else if (noise_end < last)
    last = static_cast<int>(noise_end);
  const AsdrParams noise_envelope{noise_params.noise_rise_time, 0.0, noise_params.noise_decay};

  double* const time = scratch.phase.data();  // seconds
  double* const fm_amount = scratch.a.data();
  double* const mod_sin = scratch.b.data();
  double* const time_sin = scratch.c.data();
  double* const wave = scratch.d.data();
  double* const volume = scratch.e.data();
  for (int i0 = 0; i0 <= last; i0 += fast_block) {
    const int n = std::min(fast_block, last + 1 - i0);
    for (int j = 0; j < n; ++j) {
      time[j] = library::fofi(i0 + j) / sample_rate;
      fm_amount[j] = (-time[j] * noise_params.noise_decay) / noise_fm_slowdown;
      mod_sin[j] = time[j] * noise_params.noise_mod;
    }
    math.exp(fm_amount, fm_amount, n);
    math.sin(mod_sin, mod_sin, n);
    math.sin(time, time_sin, n);
    for (int j = 0; j < n; ++j)
      wave[j] = time[j] * noise_params.noise_base + (fm_amount[j] * noise_params.noise_strength) * mod_sin[j];
    math.sin(wave, wave, n);
    envelopeBlock(noise_envelope, 0.0, i0, n, math, volume);
    double* const out = temp_ar.data() + i0;
    for (int j = 0; j < n; ++j) out[j] += (wave[j] - time_sin[j]) * (volume[j] * noise_params.noise_volume);
  }
}

}  // namespace synth
