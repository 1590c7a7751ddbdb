// Refusing a song too big for the machine's memory before composing it.
#include "app/memory_check.h"

#include <gtest/gtest.h>

#include <string>

#include "library/errors.h"
#include "output/stream_mix.h"
#include "platform/platform.h"

namespace app {
namespace {

// Values like the reference song's, `seconds` long, with `note_cap` notes.
song::Song songOf(double seconds, int note_cap) {
  song::Song song;
  song::SongValues& v = song.values;
  // 5292 samples is 0.12 s at 44100 Hz, so 36000 s gives 1587600000 samples and exactly 300000
  // steps, while 180 s gives 1500.
  v.shortest_note = 0.12;
  v.min_note_step = 5292;
  v.songSamples = static_cast<int>(seconds * 44100);
  v.song_steps = v.songSamples / v.min_note_step;
  v.note_cap = note_cap;
  v.end_allowance = 20.0;
  v.note_linger = 0.2;
  // Two instruments that differ only in the third envelope value.
  for (const double end_decay : {30.0, 60.0}) {
    song::InstrumentInfo inst;
    inst.min_note_freq = 100.0;
    inst.max_note_freq = 1600.0;
    inst.asdr_params = song::AsdrParams{0.02, 1.0, end_decay};
    song.instruments.push_back(inst);
  }
  return song;
}

TEST(CheckSongMemory, RefusesASongBeyondWhatIsAvailableNamingItsLength) {
  const song::Song song = songOf(36000.0, 440000);
  const output::RenderSettings settings{output::RenderPath::fast, 2, 8};
  // The estimate itself serves as the available amount, so the limit is inclusive.
  const std::int64_t needed = songMemoryBytes(song, settings);
  EXPECT_NO_THROW(checkSongMemory(song, settings, needed));
  // No known amount of available memory never refuses a song.
  EXPECT_NO_THROW(checkSongMemory(song, settings, std::nullopt));
  try {
    checkSongMemory(song, settings, needed - 1);
    FAIL() << "a song one byte too big was accepted";
  } catch (const library::ConfigError& e) {
    const std::string message = e.message();
    // An `rfind` at position 0 that returns 0 checks a prefix: the message starts by naming the
    // setting and the song length.
    EXPECT_EQ(message.rfind("length (s): a song of 36000 s", 0), 0u) << message;
    // `needed >> 20` is the size in whole MiB, rounded down.
    EXPECT_NE(message.find(std::to_string(needed >> 20) + " MiB"), std::string::npos) << message;
  }
}

TEST(CheckSongMemory, EstimatesAMixWindowThatDoesNotGrowWithTheSong) {
  const output::RenderSettings settings{output::RenderPath::fast, 2, 8};
  const song::Song short_song = songOf(180.0, 2000), long_song = songOf(36000.0, 2000);
  // The same settings and window of 4.0 give the same mix size for 180 s and 36000 s.
  EXPECT_EQ(output::streamingBytes(short_song, true, settings, 4.0),
            output::streamingBytes(long_song, true, settings, 4.0));
  // The composition state grows with the steps and the notes, not faster.
  const song::Song long_full = songOf(36000.0, 400000);
  const std::int64_t short_total = songMemoryBytes(short_song, settings);
  const std::int64_t long_total = songMemoryBytes(long_full, settings);
  EXPECT_GT(long_total, short_total);
  // Both steps and note cap grow 200-fold (1500 to 300000, 2000 to 400000), so a bound of 250
  // times allows roughly linear growth only.
  EXPECT_LT(long_total, 250 * short_total);
}

TEST(AvailableMemory, IsKnownAndPositiveOnThisSystem) {
  const std::optional<std::int64_t> available = platform::availableMemory();
  // The test fails on a system where the amount cannot be read.
  ASSERT_TRUE(available.has_value());
  EXPECT_GT(*available, 0);
}

}  // namespace
}  // namespace app
