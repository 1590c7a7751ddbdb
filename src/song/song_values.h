// The values of one song, drawn or derived once before composition and
// never changed afterwards.
#pragma once

#include <vector>

#include "song/instrument.h"

namespace song {

struct SongValues {
  double base_volume = 0.0;        // scale from mix values to integer samples
  int songSamples = 0;             // samples of the song proper
  double prepended_silence = 0.0;  // seconds
  double appended_silence = 0.0;   // seconds
  int silent_samples = 0;          // samples of both silences together
  double end_allowance = 20.0;     // time constants of the release that count
  int time_div = 2;                // subdivision factor of the rhythmic tree
  int div_levels = 0;
  int measure_steps = 0;           // time_div ^ div_levels
  int instrument_count = 0;
  double shortest_note = 0.0;      // seconds per step
  int min_note_step = 0;           // samples per step
  int song_steps = 0;
  int reversion_tries = 1;
  double revert_factor = 1.0;
  double remove_fraction = 0.0;
  int compose_cycles = 2;
  double insert_amount_in = 0.0;
  int insert_count = 0;
  double copy_amount_in = 0.0;
  int note_copy_amount = 0;
  int cycle_counter_increment = 0;
  int note_cap = 0;
  double insert_ratio = 0.0;
  int insert_cap_per_cycle = 0;
  int cycle_note_cap = 0;
  int addition_tries = 1;
  double inv_multiple_note_penalty = 0.0;
  int seed_count = 0;
  int seed_cycles = 0;
  int seeds_per_cycle = 0;
  double note_delay = 0.0;         // probability a queue head is put back
  double q_skip = 0.0;             // probability a queue head is discarded
  int dup_limit = 2;
  double f_threshold_base = 10.0;
  double f_threshold_score = 0.33;
  double freq_tolerance = 0.006;
  double note_linger = 0.0;        // seconds
  double linger_step_decay = 0.0;  // per-step factor of the linger spread
  int seed_multiples = 0;
  double base_seed_freq = 0.0;     // Hz
  double dis_value = 0.0;
  double note_repeat_weight = 0.0;
  double octave_weight = 0.0;
  double perfect_5th_weight = 0.0;
  double perfect_4th_weight = 0.0;
  double discord = 0.0;
  double melody_factor = 0.0;
  double child_value = 10.0;
  double extend_prob = 0.0;
  double instrument_change_prob = 0.0;
};

// A song's fixed values and its instruments together.
struct Song {
  SongValues values;
  std::vector<InstrumentInfo> instruments;
};

}  // namespace song
