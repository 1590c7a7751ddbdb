// A song's synthetic instruments: the records drawn once per instrument and
// never changed afterwards.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "song/envelope.h"

namespace song {

// One partial group: a phase-modulated partial with vibrato, roughness and tremolo.
struct ModPack {
  double volume = 0.0;              // amplitude before the 1 / sqrt(freq) scaling
  double start_low = 0.0;           // modulation strength at the bottom of the range
  double start_high = 0.0;          // modulation strength at the top of the range
  double time_decay = 0.0;          // modulation strength at the end / at the start
  double offset = 0.0;              // radians
  double vibrato_strength = 0.0;    // vibrato depth at the note's start
  double vibrato_offset = 0.0;      // radians, vibrato and roughness oscillators
  double vibrato_decay = 0.0;       // vibrato depth at the end, times vibrato_strength
  double rough_vol = 0.0;           // roughness depth
  double tremulo_multiplier = 0.0;  // how strongly the modulation sum lowers the amplitude
};

// One delayed, smeared copy of the note.
struct ChorusVoice {
  double chorus_decay = 0.0;        // gain of each smeared copy sample
  int chorus_spread = 0;            // samples; a sample lands on spread + 1 positions
  double chorus_delay_start = 0.0;  // samples, at the note's start
  double chorus_delay_end = 0.0;    // samples, once past the glide
};

// The attack noise of every note.
struct NoiseParams {
  double noise_base = 0.0;       // radians per second
  double noise_mod = 0.0;        // radians per second
  double noise_strength = 0.0;   // modulation depth at the start
  double noise_decay = 0.0;      // per second
  double noise_volume = 0.0;     // linear
  double noise_rise_time = 0.0;  // seconds
};

struct SubnoteInfo {
  double div_prob = 0.0;                                // chance a duration is halved
  std::pair<double, double> subnote_vol_decay{0.5, 1};  // (lower, upper) volume factor of a divided note
};

constexpr int mod_ar_size = 11;

struct InstrumentInfo {
  double min_note_freq = 1.0;  // Hz
  double max_note_freq = 0.0;  // Hz
  double base_duration = 0.0;  // seconds, an undivided note
  SubnoteInfo subnote_info;
  std::vector<ModPack> fm_array;
  double vibrato_freq = 0.0;  // Hz
  double rough_freq = 0.0;    // Hz, a whole multiple of vibrato_freq
  std::array<double, mod_ar_size> mod_ar{};  // [start, start, center, end, 0 ...]
  double wave_squareness = 0.0;
  std::vector<ChorusVoice> chorus_ar;
  NoiseParams noise;
  AsdrParams asdr_params;
};

}  // namespace song
