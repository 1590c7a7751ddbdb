// A small song for harmony and frequency-choice tests: fixed values, two
// instruments, an empty sound map to fill by hand, and the composer over them.
#pragma once

#include "compose/composer.h"
#include "compose/song_state.h"
#include "library/random.h"
#include "song/envelope.h"
#include "song/song_values.h"

namespace compose::testing {

inline song::SongValues harmonyTestValues() {
  song::SongValues v;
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
inline constexpr song::AsdrParams test_asdr{0.05, 1.0, 40.0};

struct HarmonyFixture {
  song::Song song;
  SongState state;
  library::Random rng;
  Composer composer;

  explicit HarmonyFixture(song::SongValues values = harmonyTestValues())
      : song{values, std::vector<song::InstrumentInfo>(static_cast<size_t>(values.instrument_count))},
        state(values.song_steps, values.note_cap),
        composer(song, state, rng) {}

  HarmonyFixture(const HarmonyFixture&) = delete;
  HarmonyFixture& operator=(const HarmonyFixture&) = delete;

  void sound(int step, int track, double frequency, double volume) {
    addSound(state, step, track, SoundPair{frequency, volume});
  }

  // The envelope of a judged note held `duration` seconds, `steps` steps
  // after its start.
  double envelopeAt(double duration, int steps) const {
    return song::asdr(test_asdr, duration, static_cast<double>(steps) * song.values.shortest_note);
  }
};

}  // namespace compose::testing
