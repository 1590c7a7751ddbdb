/*
 * Renders one note on the reference path, with plain scalar sin, exp and pow. noteTiming fixes the
 * note's lengths and fFrac its place in the instrument's range, and both go into the NoteContext
 * that every stage reads. render clears the note's span of the buffer and adds one partial per
 * modulation pack, each through groupSetup's per-note values. It then envelopes the summed
 * partials and adds chorus copies, and only then adds the attack noise. That order keeps the noise
 * outside the instrument envelope and out of the chorus.
 */
#include "synth/render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "library/a_lib.h"
#include "library/audio.h"
#include "library/helpers.h"

namespace synth {
namespace {

// Example with rise 0.11: at 100 Hz it is max(0.1, 10 * 0.11 / 12 = 0.092) = 0.1, and at 400 Hz it
// is 20 * 0.11 / 12 = 0.183. The pitch term takes over once sqrt(freq) passes 12 / 1.1, near 119
// Hz.
constexpr double rise_floor_factor = 1.1;   // the shortest rise_time is rise / 1.1
constexpr double rise_pitch_divisor = 12.0;  // rise_time grows with sqrt(freq) * rise / 12

}  // namespace

int chorusDelay(const song::ChorusVoice& voice, double t_frac, int note_length) {
  // Linear glide from the start delay to the end delay. With start 10, end 30 and t_frac 0.25,
  // this gives 30 * 0.25 + 0.75 * 10 = 15 samples.
  const double delay = voice.chorus_delay_end * t_frac + (1 - t_frac) * voice.chorus_delay_start;
  // The negated test also catches NaN, which becomes 0. Comparing before the cast keeps that cast
  // within int range.
  if (!(delay > 0.0)) return 0;
  if (delay >= note_length) return note_length;
  return static_cast<int>(delay);
}

double riseTime(const song::AsdrParams& params, double freq) {
  return std::max(params.rise / rise_floor_factor, std::sqrt(freq) * params.rise / rise_pitch_divisor);
}

NoteTiming noteTiming(const song::InstrumentInfo& instrument, double freq, double duration, double end_allowance,
                      int songSamples) {
  NoteTiming timing;
  timing.rise_time = riseTime(instrument.asdr_params, freq);
  timing.end_duration = end_allowance / instrument.asdr_params.end_decay;
  // Rise, held phase and counted release, all in samples. The tests below run before the cast, so
  // NaN or huge values never reach it.
  const double samples = library::sample_rate * (timing.rise_time + duration + timing.end_duration);
  // A length that is not a positive number renders nothing; one past the note
  // buffer is cut to the buffer.
  if (!(samples > 0.0))
    timing.note_length = 0;
  else if (samples >= songSamples)
    timing.note_length = songSamples;
  else
    timing.note_length = static_cast<int>(samples);
  timing.base_samples = library::sample_rate * std::max(1.0, instrument.base_duration + timing.rise_time);
  return timing;
}

double fFrac(const song::InstrumentInfo& instrument, double freq) {
  // With min 20 Hz and max 1044 Hz, 52 Hz gives log(32) / log(1024) = 0.5.
  if (!(freq > instrument.min_note_freq)) return 0.0;
  const double f_frac =
      std::log(freq - instrument.min_note_freq) / std::log(instrument.max_note_freq - instrument.min_note_freq);
  // A range of exactly 1 Hz has log 0 as its divisor, which gives an infinity or NaN; both become
  // 0.
  return std::isfinite(f_frac) ? f_frac : 0.0;
}

GroupSetup groupSetup(const song::ModPack& pack, const NoteContext& note) {
  GroupSetup setup;
  setup.start_mod = library::linterp(pack.start_low, pack.start_high, note.f_frac);
  setup.end_vibrato_strength = pack.vibrato_decay * pack.vibrato_strength;
  setup.partial_volume = pack.volume / std::sqrt(note.freq);
  setup.unmodulated = setup.start_mod == 0.0;
  const double end_mod = setup.start_mod * pack.time_decay;
  // With time_decay 0.25 the ratio is log 0.25, about -1.386. The strength is then start_mod *
  // exp(ratio * envelope).
  setup.mod_log_ratio = setup.unmodulated ? 0.0 : std::log(end_mod / setup.start_mod);
  setup.net_inv_dur = 1 / (note.timing.rise_time + note.duration + note.timing.end_duration);
  return setup;
}

void playGroup(const song::ModPack& pack, const NoteContext& note, std::span<double> temp_ar) {
  const song::InstrumentInfo& instrument = note.instrument;
  const GroupSetup setup = groupSetup(pack, note);
  const double freq = note.freq;
  const double wave_squareness = instrument.wave_squareness;
  const std::span<const double> mod_ar(instrument.mod_ar);
  const int note_length = std::min(note.timing.note_length, static_cast<int>(temp_ar.size()));

  for (int i = 0; i < note_length; ++i) {
    const double time = library::fofi(i) * library::inv_sample_rate;                // seconds
    const double phase = library::fofi(i) * library::freq_to_step + pack.offset;    // radians at 1 Hz
    const double time_frac = time * setup.net_inv_dur;
    // The envelope is read at position 1 + time_frac, so the note's start maps to position 1.
    const double mod_envelope = library::A_lib::cubicInterp(mod_ar, 1.0 + time_frac);
    const double mod_strength =
        setup.unmodulated ? 0.0 : setup.start_mod * std::exp(setup.mod_log_ratio * mod_envelope);
    const double vibrato_strength = library::linterp(pack.vibrato_strength, setup.end_vibrato_strength, time_frac);
    const double slow_mod = vibrato_strength * std::sin(phase * instrument.vibrato_freq + pack.vibrato_offset);
    const double rough_mod = std::sin(phase * instrument.rough_freq + pack.vibrato_offset) * pack.rough_vol;
    const double mod_sum = slow_mod + rough_mod;
    // Inner sine: the modulation, taken on the carrier phase. phase already holds pack.offset, and
    // this line adds it again.
    const double modulation = std::sin(mod_sum * mod_strength + phase * freq + pack.offset);
    // Volume drops in proportion to the modulation's magnitude.
    const double tremulo = 1 - std::fabs(mod_sum) * pack.tremulo_multiplier;
    const double volume = setup.partial_volume * tremulo;
    double output = std::sin(phase * freq + modulation);
    // Squaring off: sign(output) * |output|^(1 + wave_squareness); a zero
    // sample stays zero even where the power of it would be infinite.
    output = output == 0.0 ? 0.0 : output * std::pow(std::fabs(output), wave_squareness);
    temp_ar[static_cast<size_t>(i)] += output * volume;
  }
}

void envelopeAndChorus(const NoteContext& note, int last, std::span<double> temp_ar) {
  const song::InstrumentInfo& instrument = note.instrument;
  const int note_length = std::min(note.timing.note_length, static_cast<int>(temp_ar.size()));
  // For an empty note this gives -1, and the loop does not run.
  last = std::min(last, note_length - 1);
  for (int i = last; i >= 0; --i) {
    const double volume = song::asdr(instrument.asdr_params, note.duration, library::fofi(i) / library::sample_rate);
    const double output = temp_ar[static_cast<size_t>(i)] * volume;
    temp_ar[static_cast<size_t>(i)] = output;
    // The chorus delay glides over base_samples and then holds its end value.
    const double t_frac = std::min(1.0, library::fofi(i) / note.timing.base_samples);
    for (const song::ChorusVoice& voice : instrument.chorus_ar) {
      // Summed in 64 bits so that i plus the delay cannot overflow. If first is past end, the
      // voice adds nothing.
      const std::int64_t first = std::int64_t{i} + chorusDelay(voice, t_frac, note_length);
      const std::int64_t end = std::min<std::int64_t>(first + voice.chorus_spread, note_length - 1);
      const double copy = output * voice.chorus_decay;
      // Inclusive range of spread + 1 samples. For example, i = 100, delay 15 and spread 3 write
      // samples 115 to 118.
      for (std::int64_t k = first; k <= end; ++k) temp_ar[static_cast<size_t>(k)] += copy;
    }
  }
}

int startNoiseLast(const song::NoiseParams& noise_params, double end_allowance, int note_length) {
  const double noise_end = library::sample_rate * end_allowance / noise_params.noise_decay;  // samples
  int last = note_length - 1;
  // A noise_end between -1 and 0 truncates to 0, so the noise covers sample 0 alone.
  if (noise_end <= -1.0)
    last = -1;
  else if (noise_end < last)
    last = static_cast<int>(noise_end);
  return last;
}

void playStartNoise(const NoteContext& note, double end_allowance, std::span<double> temp_ar) {
  const song::NoiseParams& noise_params = note.instrument.noise;
  const int note_length = std::min(note.timing.note_length, static_cast<int>(temp_ar.size()));
  const int last = startNoiseLast(noise_params, end_allowance, note_length);
  // The noise has its own envelope, separate from the instrument's. It is read below with a held
  // duration of 0.
  const song::AsdrParams noise_envelope{noise_params.noise_rise_time, 0.0, noise_params.noise_decay};

  for (int i = 0; i <= last; ++i) {
    const double t = library::fofi(i) / library::sample_rate;  // seconds
    // The modulation depth decays noise_fm_slowdown times slower than noise_decay.
    const double fm_amount = std::exp((-t * noise_params.noise_decay) / noise_fm_slowdown) * noise_params.noise_strength;
    const double noise =
        std::sin(t * noise_params.noise_base + fm_amount * std::sin(t * noise_params.noise_mod)) - std::sin(t);
    const double vol = song::asdr(noise_envelope, 0.0, t) * noise_params.noise_volume;
    temp_ar[static_cast<size_t>(i)] += noise * vol;
  }
}

NoteRenderer::NoteRenderer(int songSamples, double end_allowance)
    : songSamples_(songSamples), end_allowance_(end_allowance) {}

int NoteRenderer::render(const song::InstrumentInfo& instrument, double freq, double duration, int room) {
  const NoteContext note{instrument, freq, duration, noteTiming(instrument, freq, duration, end_allowance_, songSamples_),
                         fFrac(instrument, freq)};
  const int note_length = note.timing.note_length;
  // The buffer only grows, so later shorter notes reuse it without reallocating.
  if (temp_ar_.size() < static_cast<size_t>(note_length)) temp_ar_.resize(static_cast<size_t>(note_length));
  const std::span<double> samples(temp_ar_.data(), static_cast<size_t>(note_length));
  std::fill(samples.begin(), samples.end(), 0.0);
  for (const song::ModPack& pack : instrument.fm_array) playGroup(pack, note, samples);
  // With note_length 1000 and room 300, last is 299. Samples past it are never mixed, so they are
  // left unenveloped.
  const int last = room <= 0 ? -1 : std::min(note_length - 1, room - 1);
  if (last >= 0) envelopeAndChorus(note, last, samples);
  // Added after the envelope, so the noise is not scaled by the instrument envelope or copied by
  // the chorus.
  playStartNoise(note, end_allowance_, samples);
  return note_length;
}

}  // namespace synth
