// Digests of the mixed audio of a few corpus songs, for the reference
// renderer and for the fast renderer with each kernel table: a change to any
// render path is held to the bytes it writes, not only to a tolerance.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "compose/composer.h"
#include "compose/cycles.h"
#include "compose/oracle_songs.h"
#include "compose/song_notes.h"
#include "config/config.h"
#include "output/mix.h"
#include "song/draw_output.h"
#include "song/draw_song.h"
#include "song/song_values.h"
#include "synth/render_kernels.h"

namespace output {
namespace {

enum class Path { reference, fast_scalar, fast_avx2 };

struct RecordedAudio {
  const char* name;
  const char* song;   // corpus song
  const char* lines;  // output settings appended to its configuration
  Path path;
  std::uint64_t digest;
};

// FNV-1a over the bits of every channel value, the second channel after the
// first. The values, not the raw file's bytes: rounding to 32-bit samples
// hides most differences in the last bits, and those are what a changed
// render path shows first.
std::uint64_t digestOf(const MixBuffers& mix) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto add = [&h](const std::vector<double>& channel) {
    for (const double x : channel) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &x, sizeof bits);
      for (int k = 0; k < 8; ++k) h = (h ^ ((bits >> (8 * k)) & 0xff)) * 0x100000001b3ULL;
    }
  };
  add(mix.finalOut);
  if (mix.stereo) add(mix.finalOut2);
  return h;
}

// Composes a corpus song, draws its channel settings and stereo placement as
// the song run does, and mixes it on the chosen path (the fast one on two
// threads).
std::uint64_t renderDigest(const RecordedAudio& r) {
  const compose::testing::CorpusSong* corpus = nullptr;
  for (const auto& song : compose::testing::corpusSongs())
    if (std::string(song.name) == r.song) corpus = &song;
  if (corpus == nullptr) throw std::out_of_range(r.song);
  std::ostringstream draws;
  library::Log log(draws);
  library::Random rng;
  const std::string text = std::string(compose::testing::corpus_base_config) + corpus->lines + r.lines +
                           "random seed; " + corpus->seed + "\n";
  config::Config config(
      config::readConfig(text, [](std::string_view) {}, rng, [] { return std::vector<std::int64_t>{0}; }), rng,
      log);
  const song::Song song = song::drawSong(config);
  compose::SongState state(song.values.song_steps, song.values.note_cap);
  compose::Composer composer(song, state, rng);
  compose::doComposeCycles(composer, log);
  const std::vector<song::SongNote> notes = compose::songNotes(state);

  song::OutputSettings settings;
  song::readChannelSettings(config, settings);
  MixBuffers mix = makeMixBuffers(song.values.songSamples, song.values.silent_samples, settings.stereo);
  const std::vector<song::StereoPlacement> stereo = song::makeInstrumentStereo(
      static_cast<int>(song.instruments.size()), settings.channel_offset_ms, settings.channel_vol_factor, rng);
  RenderSettings render;
  render.threads = 2;
  if (r.path == Path::reference)
    render.path = RenderPath::reference;
  else
    render.kernels = r.path == Path::fast_avx2 ? synth::avx2Kernels() : &synth::baselineKernels();
  mixSong(song, notes, stereo, render, mix);
  return digestOf(mix);
}

constexpr const char* stereo_lines = "audio channels; 2\nchannel offset (ms); 0.4\n";

constexpr RecordedAudio recorded[] = {
    {"base_a_reference", "base_a", "", Path::reference, 0x62f552b042d15b35ULL},
    {"base_a_scalar", "base_a", "", Path::fast_scalar, 0x9030f7fa0ebe0365ULL},
    {"base_a_avx2", "base_a", "", Path::fast_avx2, 0x1be98225a22c9d14ULL},
    {"stereo_reference", "five_instruments", stereo_lines, Path::reference, 0x6a5f6442fcc8e073ULL},
    {"stereo_scalar", "five_instruments", stereo_lines, Path::fast_scalar, 0xb1f6a344022d8393ULL},
    {"stereo_avx2", "five_instruments", stereo_lines, Path::fast_avx2, 0x6e43a8688e498eb6ULL},
    {"long_notes_scalar", "long_notes", "", Path::fast_scalar, 0x9776e62f6ac31c18ULL},
    {"long_notes_avx2", "long_notes", "", Path::fast_avx2, 0x84f7df8f5770f7fdULL},
};

class AudioDigest : public ::testing::TestWithParam<RecordedAudio> {};

TEST_P(AudioDigest, SongRendersToTheRecordedBytes) {
  const RecordedAudio& r = GetParam();
  if (r.path == Path::fast_avx2 && synth::avx2Kernels() == nullptr) GTEST_SKIP() << "this CPU has no AVX2";
  const std::uint64_t digest = renderDigest(r);
  EXPECT_EQ(digest, r.digest) << "{\"" << r.name << "\", 0x" << std::hex << digest << "ULL}";
}

INSTANTIATE_TEST_SUITE_P(Recorded, AudioDigest, ::testing::ValuesIn(recorded),
                         [](const ::testing::TestParamInfo<RecordedAudio>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace output
