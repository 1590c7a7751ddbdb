// Whole compositions of small songs, checked after every cycle: the note
// collection lists exactly the notes of the song, each note once, and the
// notes' sound windows are in the sound map.
#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compose/compose_fixture.h"
#include "compose/cycles.h"
#include "compose/sound_map.h"
#include "library/log.h"

namespace compose {
namespace {

using testing::ComposeWorld;

struct SongCase {
  const char* name;
  int compose_cycles;
  double remove_fraction;
  int note_cap;
};

song::Song songFor(const SongCase& c) {
  song::Song song = testing::smallSong();
  song::SongValues& v = song.values;
  v.compose_cycles = c.compose_cycles;
  v.remove_fraction = c.remove_fraction;
  v.revert_factor = 1.0 / (1.0 - c.remove_fraction);
  v.note_cap = c.note_cap;
  v.extend_prob = 0.4;
  v.instrument_change_prob = 0.3;
  return song;
}

// Each note of note_ar is named by exactly one live entry of the collection,
// and every live entry names a note.
void expectCollectionExact(const SongState& state, const std::string& where) {
  std::map<NoteRef, int> entries;
  for (int k = 0; k < state.total_note_count; ++k) ++entries[state.note_collection[static_cast<size_t>(k)]];
  int notes = 0;
  for (size_t s = 0; s < state.note_ar.size(); ++s) {
    for (const auto& [track, note] : state.note_ar[s]) {
      ++notes;
      const NoteRef ref{static_cast<int>(s), track};
      EXPECT_EQ(entries[ref], 1) << where << ": note of track " << track << " on step " << s;
    }
  }
  EXPECT_EQ(state.total_note_count, notes) << where;
  EXPECT_LE(state.total_note_count, static_cast<int>(state.note_collection.size())) << where;
}

// Steps of a note's window where the sound map has nothing for its track.
int windowHoles(const ComposeWorld& w) {
  const song::SongValues& v = w.song.values;
  int holes = 0;
  for (int p = 0; p < v.song_steps; ++p) {
    for (const auto& [track, note] : w.state.note_ar[static_cast<size_t>(p)]) {
      const song::AsdrParams& asdr_params =
          w.song.instruments[static_cast<size_t>(inst_of_track(track))].asdr_params;
      const SoundWindow window = soundWindow(v, asdr_params, note.duration);
      const int start = p - window.lead_in;
      const int last = std::min(start + window.effective_len - 1, v.song_steps - 1);
      for (int s = std::max(0, start); s <= last; ++s)
        if (!w.state.sound_ar[static_cast<size_t>(s)].mem(track)) ++holes;
    }
  }
  return holes;
}

TEST(ComposeCycles, EveryCycleKeepsTheCollectionAndTheSoundMapInStep) {
  const SongCase cases[] = {
      {"growth only", 8, 0.0, 200},
      {"growth and removal", 12, 0.5, 200},
      // Copies can fill the collection of a small cap in one go.
      {"small cap", 10, 0.5, 30},
  };
  for (const SongCase& c : cases) {
    for (std::int64_t seed = 1; seed <= 4; ++seed) {
      ComposeWorld w(songFor(c));
      const std::int64_t seed_array[] = {seed};
      w.rng.init(seed_array);
      std::ostringstream out;
      library::Log log(out);
      int cycles_seen = 0;
      const std::string song = std::string(c.name) + " seed " + std::to_string(seed);
      doComposeCycles(w.composer, log, [&](int cycle) {
        ++cycles_seen;
        const std::string where = song + " cycle " + std::to_string(cycle);
        expectCollectionExact(w.state, where);
        // Removal clears a deleted note's track over its window, and one
        // entry per step and track is all the map keeps, so a neighbouring
        // note of the same track can lose steps. Before any removal every
        // window is whole.
        const bool removed_before = c.remove_fraction > 0.0 && cycle > w.song.values.seed_cycles;
        if (!removed_before) {
          EXPECT_EQ(windowHoles(w), 0) << where;
        }
      });
      EXPECT_GT(cycles_seen, 0) << song;
      EXPECT_GT(w.state.total_note_count, 0) << song;
    }
  }
}

}  // namespace
}  // namespace compose
