// A small song for harmony and frequency-choice tests: fixed values, two
// instruments, an empty sound map to fill by hand, and the composer over them.
#pragma once

#include "compose/composer.h"
#include "compose/song_state.h"
#include "driver/song_values.h"
#include "library/random.h"
#include "synth/envelope.h"

namespace compose::testing {

inline driver::SongValues harmonyTestValues() {
  driver::SongValues v;
  v.song_steps = 40;
  v.shortest_note = 0.125;        // seconds per step
  v.instrument_count = 2;
  v.note_cap = 100;
  v.dis_value = -300.0;           // a "dissonance" of -1: dissonance is a penalty
  v.note_repeat_weight = 50.0;
  v.octave_weight = 80.0;
  v.perfect_5th_weight = 60.0;
  v.perfect_4th_weight = 40.0;
  v.discord = 0.5;
  return v;
}

// rise 0.05 s, slow decay 1 per second, end decay 40 per second.
inline constexpr synth::AsdrParams test_asdr{0.05, 1.0, 40.0};

struct HarmonyFixture {
  driver::Song song;
  SongState state;
  library::Random rng;
  Composer composer;

  explicit HarmonyFixture(driver::SongValues values = harmonyTestValues())
      : song{values, std::vector<synth::InstrumentInfo>(static_cast<size_t>(values.instrument_count))},
        state(values.song_steps, values.note_cap),
        composer(song, state, rng) {}

  HarmonyFixture(const HarmonyFixture&) = delete;
  HarmonyFixture& operator=(const HarmonyFixture&) = delete;

  void sound(int step, int track, double frequency, double volume) {
    state.sound_ar[static_cast<size_t>(step)].add(track, SoundPair{frequency, volume});
  }

  // The judged note's envelope `steps` steps after its start.
  double envelopeAt(double d, int steps) const {
    return synth::asdr(test_asdr, d, static_cast<double>(steps) * song.values.shortest_note);
  }
};

}  // namespace compose::testing
