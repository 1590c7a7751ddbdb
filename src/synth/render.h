// Note rendering: one note of an instrument turned into samples in the song's
// note buffer. This is the reference path, written with plain scalar sin, exp
// and pow; every faster path is measured against it.
#pragma once

#include <span>
#include <vector>

#include "song/instrument.h"

namespace synth {

constexpr double noise_fm_slowdown = 4.0;  // the noise's modulation decays at a quarter of its rate

// The lengths of one note, fixed before any of its samples is made.
struct NoteTiming {
  double rise_time = 0.0;     // seconds; sets lengths only, the envelope keeps the instrument's rise
  double end_duration = 0.0;  // seconds of release that count
  int note_length = 0;        // samples, at most songSamples
  double base_samples = 0.0;  // samples over which the chorus delay glides, at least one second
};

// max(rise / 1.1, sqrt(freq) * rise / 12): higher notes take longer to rise.
double riseTime(const song::AsdrParams& params, double freq);

NoteTiming noteTiming(const song::InstrumentInfo& instrument, double freq, double duration, double end_allowance,
                      int songSamples);

// Where a frequency sits in the instrument's range on a log scale of the
// distances above min_note_freq: 1 at max_note_freq, 0 one hertz above the
// minimum. Frequencies at or below the minimum (and ranges that give no
// finite value) count as 0.
double fFrac(const song::InstrumentInfo& instrument, double freq);

// Everything the stages of one note share.
struct NoteContext {
  const song::InstrumentInfo& instrument;
  double freq = 0.0;      // Hz
  double duration = 0.0;  // seconds, the held phase
  NoteTiming timing;
  double f_frac = 0.0;
};

// The values of one partial group that hold over the whole note, shared by
// the reference path and the fast kernels so that both start from the same
// bits.
struct GroupSetup {
  double start_mod = 0.0;  // modulation strength at the note's start
  double end_vibrato_strength = 0.0;
  double partial_volume = 0.0;
  // A group without modulation strength stays without it over the whole
  // note; its glide ratio would be 0 / 0, so mod_log_ratio is 0 instead.
  bool unmodulated = false;
  double mod_log_ratio = 0.0;  // log of the strength at the end over the start
  double net_inv_dur = 0.0;    // per second: one over the note's rise, held phase and release
};

GroupSetup groupSetup(const song::ModPack& pack, const NoteContext& note);

// Adds one modulated partial into temp_ar[0 .. note_length - 1].
void playGroup(const song::ModPack& pack, const NoteContext& note, std::span<double> temp_ar);

// The chorus delay of a voice at a point of its glide, truncated to whole
// samples. A delay below 0 is taken as 0, so a copy never lands before its
// source; a delay past the note is capped there, where nothing lands any more.
int chorusDelay(const song::ChorusVoice& voice, double t_frac, int note_length);

// Applies the envelope to temp_ar[last] down to temp_ar[0] and adds the chorus
// copies of every enveloped sample after it. Working downwards means a copy
// always lands on a sample that is already enveloped, so copies are neither
// enveloped nor copied again.
void envelopeAndChorus(const NoteContext& note, int last, std::span<double> temp_ar);

// The last sample the attack noise reaches: its end, end_allowance time
// constants of noise_decay in (truncated), or the note's last sample when
// that comes first; -1 when it reaches none.
int startNoiseLast(const song::NoiseParams& noise_params, double end_allowance, int note_length);

// Adds the attack noise into the first samples of temp_ar.
void playStartNoise(const NoteContext& note, double end_allowance, std::span<double> temp_ar);

// The song's note buffer and the renderer that fills it, one note at a time.
// The buffer grows to the longest note rendered so far (never past
// songSamples), outside the sample loops, so that a song of hours does not
// hold a buffer of its whole length; a note clears and touches only its own
// first note_length samples.
class NoteRenderer {
 public:
  NoteRenderer(int songSamples, double end_allowance);

  // Renders one note. `room` is the number of channel samples from the note's
  // start to the end of the channel buffers: only the first min(note_length,
  // room) samples are enveloped, since no later sample is ever mixed. Returns
  // note_length.
  int render(const song::InstrumentInfo& instrument, double freq, double duration, int room);

  // At least the last note's note_length samples.
  std::span<const double> buffer() const { return temp_ar_; }

 private:
  int songSamples_;       // samples, the longest a note may be
  double end_allowance_;  // time constants of the release that are rendered
  std::vector<double> temp_ar_;
};

}  // namespace synth
