// A corpus of small songs of varied configurations, each composed in full
// from its configuration text and seed, and what their composition leaves:
// every note, the sound map, the progress lines and the generator's state.
// The composition tests compare these between the program's scorer and the
// reference one, and against digests recorded from the reference.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "compose/composer.h"
#include "compose/cycles.h"
#include "compose/song_state.h"
#include "config/config.h"
#include "library/log.h"
#include "library/random.h"
#include "song/draw_song.h"
#include "song/song_values.h"

namespace compose::testing {

// Every key a song draws, with ranges, two partial groups and a chorus. The
// cases append lines, which hide the earlier lines of the same key.
inline constexpr std::string_view corpus_base_config =
    "length (s); 16; 24\n"
    "prepended silence (s); 0.5\n"
    "appended silence (s); 1\n"
    "div levels; 2; 4\n"
    "instrument count; 2; 3\n"
    "shortest note (s); 0.1; 0.14\n"
    "reversion tries; 2; 4\n"
    "reversions per note; 0.3; 0.8\n"
    "compose cycles; 15; 25\n"
    "compose 1; 0.5; 1\n"
    "compose 2; 0.4; 0.8\n"
    "note cap; 150; 220\n"
    "addition tries; 2; 4\n"
    "multiple note penalty; 0.5; 1.5\n"
    "seed count; 4; 8\n"
    "seed cycles; 0.1; 0.3\n"
    "note delay; 0.1; 0.3\n"
    "note skip; 0.05; 0.1\n"
    "note linger; 0.1; 0.3\n"
    "note linger decay; 1; 4\n"
    "seed multiples; 3; 6\n"
    "seed freq; 150; 300\n"
    "dissonance; -1.5; -0.5\n"
    "note repeat weight; 10; 30\n"
    "octave weight; 60; 80\n"
    "perfect 5th weight; 80; 100\n"
    "perfect 4th weight; 60; 80\n"
    "discord; -1; 0\n"
    "melody factor; 0.5; 1.5\n"
    "extend prob; 0.2; 0.5\n"
    "instrument change; 0.1; 0.3\n"
    "min note range; 2; 3\n"
    "min note; 80; 200\n"
    "max note; 400; 1000\n"
    "base duration; 0.4; 1\n"
    "instrument div prob; 0.2; 0.4\n"
    "subnote vol; 0.6; 1\n"
    "rise time; 0.01; 0.04\n"
    "slow decay; 0.5; 2\n"
    "end decay; 8; 15\n"
    "vibrato; 4; 6\n"
    "roughness freq; 20; 40\n"
    "tremulo factor base; 0; 2\n"
    "mod start; 0; 0.2\n"
    "mod center; 0.8; 1\n"
    "mod end; 0.8; 1\n"
    "squareness linear; 0; 0.2\n"
    "squareness log; 0.01; 0.1\n"
    "mod volume 1; 1; 1.5\n"
    "mod start low 1; 0.5; 1.5\n"
    "mod start high 1; 0.2; 0.8\n"
    "mod f shift 1; 0.3; 0.7\n"
    "mod decay 1; 1.5; 3\n"
    "mod offset 1; 0; 1\n"
    "vibrato strength 1; 0.002; 0.006\n"
    "vibrato offset 1; 0; 1\n"
    "vibrato decay 1; 0.5; 1\n"
    "roughness range 1; 0.001; 0.003\n"
    "tremulo factor 1; 0; 1\n"
    "mod volume 2; 0.5; 1\n"
    "mod start low 2; 0.2; 1\n"
    "mod start high 2; 0.1; 0.5\n"
    "mod f shift 2; 0.3; 0.7\n"
    "mod decay 2; 1.5; 3\n"
    "mod offset 2; 0; 1\n"
    "vibrato strength 2; 0.002; 0.006\n"
    "vibrato offset 2; 0; 1\n"
    "vibrato decay 2; 0.5; 1\n"
    "roughness range 2; 0.001; 0.003\n"
    "tremulo factor 2; 0; 1\n"
    "chorus count; 1; 2\n"
    "base chorus decay; 0.2; 0.4\n"
    "chorus spread (ms); 0.5; 2\n"
    "chorus decay; 0.5; 1\n"
    "chorus delay (ms); 5; 15\n"
    "chorus shift (ms); 1; 4\n"
    "noise base; 2000; 6000\n"
    "noise mod; 500; 2000\n"
    "noise strength; 1; 3\n"
    "noise decay; 20; 40\n"
    "noise vol factor; -4; -3\n"
    "noise rise time; 0.002; 0.005\n";

struct CorpusSong {
  const char* name;
  const char* seed;   // the values of the "random seed" line
  const char* lines;  // appended to the base configuration
};

// Configurations that take the composition down its different paths: one
// or many instruments and voices, flat and deep rhythm trees, no linger and
// long linger, consonance-only and harsh harmony, single and large batches,
// no removal and heavy removal, long copies with instrument swaps, a cap
// reached early, narrow and wide note ranges, short steps, long notes, a
// slow queue and dense seeding.
inline const std::vector<CorpusSong>& corpusSongs() {
  static const std::vector<CorpusSong> songs = {
      {"base_a", "1; 2; 3", ""},
      {"base_b", "4", ""},
      {"base_c", "5; 6", ""},
      {"one_instrument", "7", "instrument count; 1; 1\n"},
      {"five_instruments", "8", "instrument count; 5; 5\n"},
      {"flat_rhythm", "9", "div levels; 0; 0\n"},
      {"deep_rhythm", "10", "div levels; 5; 5\nlength (s); 30; 30\n"},
      {"no_linger", "11", "note linger; 0; 0\n"},
      {"long_linger", "12", "note linger; 0.6; 0.9\nnote linger decay; 0.3; 0.6\n"},
      {"consonance_only", "13", "dissonance; 0.5; 1\n"},
      {"harsh", "14", "dissonance; -4; -3\ndiscord; 1; 2\n"},
      {"single_tries", "15", "addition tries; 1; 1\nreversion tries; 1; 1\n"},
      {"many_tries", "16", "addition tries; 6; 8\nreversion tries; 6; 8\n"},
      {"no_removal", "17", "reversions per note; 0; 0\n"},
      {"heavy_removal", "18", "reversions per note; 1.5; 2\n"},
      {"long_copies", "19", "extend prob; 0.6; 0.7\ninstrument change; 0.6; 0.9\n"},
      {"cap_reached", "20", "note cap; 40; 40\n"},
      {"narrow_range", "21", "min note range; 1.2; 1.3\nmax note; 300; 400\n"},
      {"wide_range", "22", "min note; 40; 60\nmax note; 2000; 3000\nseed multiples; 8; 10\n"},
      {"short_steps", "23", "shortest note (s); 0.05; 0.06\nlength (s); 10; 12\n"},
      {"long_notes", "24", "base duration; 2; 3\nend decay; 2; 4\nslow decay; 0.1; 0.3\n"},
      {"slow_queue", "25", "note delay; 0.5; 0.6\nnote skip; 0; 0\n"},
      {"dense_seeds", "26", "seed count; 20; 30\nseed cycles; 0.4; 0.6\n"},
      {"big_song", "27", "length (s); 40; 40\nnote cap; 400; 400\ncompose cycles; 40; 40\n"},
  };
  return songs;
}

// What one composition left behind.
struct ComposedSong {
  std::vector<std::vector<std::pair<int, NoteRecord>>> notes;  // per step: (track, note)
  std::vector<std::vector<std::pair<int, SoundPair>>> sounds;  // per step: (track, sound)
  std::string log;                                             // progress lines
  int total_note_count = 0;
  std::uint64_t next_draw = 0;                                 // the generator's next word
};

// Composes one song of the corpus; `prepare` may change the composer (its
// scoring hooks) before the cycles run.
template <class Prepare>
ComposedSong composeCorpusSong(const CorpusSong& song, Prepare prepare) {
  std::ostringstream draws;
  library::Log draw_log(draws);
  library::Random rng;
  const std::string text = std::string(corpus_base_config) + song.lines +
                           "random seed; " + song.seed + "\n";
  config::Config config(
      config::readConfig(text, [](std::string_view) {}, rng,
                         [] { return std::vector<std::int64_t>{0}; }),
      rng, draw_log);
  const song::Song drawn = song::drawSong(config);
  SongState state(drawn.values.song_steps, drawn.values.note_cap);
  Composer composer(drawn, state, rng);
  prepare(composer);
  std::ostringstream progress;
  library::Log log(progress);
  doComposeCycles(composer, log);

  ComposedSong out;
  for (const auto& step : state.note_ar) out.notes.emplace_back(step.begin(), step.end());
  for (const auto& step : state.sound_ar) out.sounds.emplace_back(step.begin(), step.end());
  out.log = progress.str();
  out.total_note_count = state.total_note_count;
  out.next_draw = rng.next64();
  return out;
}

inline ComposedSong composeCorpusSong(const CorpusSong& song) {
  return composeCorpusSong(song, [](Composer&) {});
}

// FNV-1a over everything a composition left, floats by their bits.
inline std::uint64_t digestOf(const ComposedSong& song) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  auto bytes = [&h](const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
  };
  auto number = [&bytes](auto v) { bytes(&v, sizeof v); };
  for (size_t s = 0; s < song.notes.size(); ++s)
    for (const auto& [track, note] : song.notes[s]) {
      number(static_cast<std::int64_t>(s));
      number(track);
      number(note.frequency);
      number(note.duration);
      number(note.volume);
    }
  for (size_t s = 0; s < song.sounds.size(); ++s)
    for (const auto& [track, sound] : song.sounds[s]) {
      number(static_cast<std::int64_t>(s));
      number(track);
      number(sound.frequency);
      number(sound.volume);
    }
  bytes(song.log.data(), song.log.size());
  number(song.total_note_count);
  number(song.next_draw);
  return h;
}

}  // namespace compose::testing
