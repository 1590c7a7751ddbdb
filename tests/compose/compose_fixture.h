// Builds a small song in code, without configuration files: its values,
// instruments, empty song state, generator and composer, for the tests of
// the composition operations.
#pragma once

#include <utility>
#include <vector>

#include "compose/composer.h"
#include "compose/song_state.h"
#include "library/random.h"
#include "song/instrument.h"
#include "song/song_values.h"

namespace compose::testing {

// A 64-step song of 0.125 s steps, three levels of subdivision (measures of
// 8 steps), two instruments, no queue delay or skip, and a linger of two
// steps. Cycle values are those of a short composition.
inline song::SongValues smallSongValues() {
  song::SongValues v;
  v.end_allowance = 20.0;
  v.time_div = 2;
  v.div_levels = 3;
  v.measure_steps = 8;
  v.instrument_count = 2;
  v.shortest_note = 0.125;  // seconds
  v.min_note_step = 5513;   // samples
  v.song_steps = 64;
  v.songSamples = v.song_steps * v.min_note_step;
  v.reversion_tries = 3;
  v.revert_factor = 1.0;
  v.remove_fraction = 0.0;
  v.compose_cycles = 4;
  v.insert_count = 8;
  v.note_copy_amount = 4;
  v.cycle_counter_increment = 10;
  v.note_cap = 200;
  v.insert_ratio = 0.5;
  v.insert_cap_per_cycle = 26;
  v.cycle_note_cap = 51;
  v.addition_tries = 3;
  v.inv_multiple_note_penalty = 1.0;
  v.seed_count = 4;
  v.seed_cycles = 2;
  v.seeds_per_cycle = 3;
  v.note_delay = 0.0;
  v.q_skip = 0.0;
  v.dup_limit = 2;
  v.f_threshold_base = 10.0;
  v.f_threshold_score = 0.33;
  v.freq_tolerance = 0.006;
  v.note_linger = 0.25;       // seconds: two steps
  v.linger_step_decay = 0.5;  // per step
  v.seed_multiples = 4;
  v.base_seed_freq = 100.0;  // Hz
  v.dis_value = -60.0;
  v.note_repeat_weight = 50.0;
  v.octave_weight = 80.0;
  v.perfect_5th_weight = 90.0;
  v.perfect_4th_weight = 70.0;
  v.discord = -1.0;
  v.melody_factor = 1.0;
  v.child_value = 10.0;
  return v;
}

// An instrument of 100 .. 1000 Hz whose undivided notes last half a second,
// with a 0.05 s rise and a release of 40 per second.
inline song::InstrumentInfo plainInstrument() {
  song::InstrumentInfo inst;
  inst.min_note_freq = 100.0;  // Hz
  inst.max_note_freq = 1000.0;
  inst.base_duration = 0.5;    // seconds
  inst.subnote_info.div_prob = 0.3;
  inst.subnote_info.subnote_vol_decay = {0.5, 0.9};
  inst.asdr_params = song::AsdrParams{0.05, 1.0, 40.0};
  return inst;
}

inline song::Song smallSong() {
  song::Song song;
  song.values = smallSongValues();
  song.instruments.assign(static_cast<size_t>(song.values.instrument_count), plainInstrument());
  return song;
}

// A song with its empty state and a generator in its start state; enough for
// the song-state operations, which need no composer.
struct SongWorld {
  song::Song song;
  SongState state;
  library::Random rng;

  explicit SongWorld(song::Song s = smallSong())
      : song(std::move(s)), state(song.values.song_steps, song.values.note_cap) {}
  const song::SongValues& values() const { return song.values; }
};

// The same with the composer that the composition operations work through.
// The composer refers to this object's members: copy the world with clone().
struct ComposeWorld : SongWorld {
  Composer composer;

  explicit ComposeWorld(song::Song s = smallSong())
      : SongWorld(std::move(s)), composer(song, state, rng) {}

  // An independent world in exactly this world's state, generator included.
  ComposeWorld(const ComposeWorld& other)
      : SongWorld(other), composer(song, state, rng) {}
  ComposeWorld& operator=(const ComposeWorld&) = delete;
};

// True when two generators are in the same state.
inline bool sameState(library::Random a, library::Random b) {
  return a.next64() == b.next64() && a.next64() == b.next64();
}

}  // namespace compose::testing
