// A small song for the editing tests (copying, copy placement, removal):
// two instruments with known ranges and envelopes, no dissonance unless a
// test asks for it, and helpers to lay notes in and read them back.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "compose/harmony_fixture.h"
#include "compose/sound_map.h"

namespace compose::testing {

inline song::SongValues editingTestValues() {
  song::SongValues v = harmonyTestValues();
  v.song_steps = 96;
  v.time_div = 2;
  v.div_levels = 3;
  v.measure_steps = 8;
  v.note_cap = 200;
  v.dis_value = 0.0;           // no dissonance: only consonance and bonuses count
  v.note_repeat_weight = 0.0;  // unisons neither add nor take away
  v.note_linger = 0.0;         // seconds
  v.linger_step_decay = 0.5;
  v.melody_factor = 1.0;
  v.child_value = 10.0;
  v.inv_multiple_note_penalty = 0.5;
  return v;
}

// Instrument 0 plays 100 .. 1000 Hz, instrument 1 200 .. 300 Hz; both with
// the test envelope and undivided notes of 0.5 s.
struct EditingFixture : HarmonyFixture {
  explicit EditingFixture(song::SongValues values = editingTestValues())
      : HarmonyFixture(values) {
    for (size_t i = 0; i < song.instruments.size(); ++i) {
      song::InstrumentInfo& inst = song.instruments[i];
      inst.min_note_freq = i == 1 ? 200.0 : 100.0;
      inst.max_note_freq = i == 1 ? 300.0 : 1000.0;
      inst.base_duration = 0.5;
      inst.asdr_params = test_asdr;
    }
  }

  // Adds a note through addNote with the test envelope.
  void note(int step, int track, double frequency, double duration = 0.5, double volume = 1.0) {
    EXPECT_TRUE(addNote(song.values, state, track, step, frequency, duration, test_asdr, volume))
        << "step " << step << " track " << track;
  }

  bool hasNote(int step, int track) const {
    return state.note_ar[static_cast<size_t>(step)].mem(track);
  }

  // The steps from `first` on that hold a note of `track`.
  std::vector<int> stepsWithNote(int track, int first = 0) const {
    std::vector<int> steps;
    for (int s = first; s < song.values.song_steps; ++s)
      if (hasNote(s, track)) steps.push_back(s);
    return steps;
  }

  // The live entries of note_collection.
  std::vector<NoteRef> liveEntries() const {
    return std::vector<NoteRef>(state.note_collection.begin(),
                                state.note_collection.begin() + state.total_note_count);
  }
};

}  // namespace compose::testing
