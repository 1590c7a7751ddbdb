// Digests of the mixed audio of a few corpus songs, for the reference
// renderer and for the fast renderer: a change to any render path is held to
// the bytes it writes, not only to a tolerance. The fast renderer must write
// the one recorded digest with every kernel build this CPU runs and with 1, 2
// and 4 threads.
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

enum class Path { reference, fast };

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

// A corpus song composed, with its channel settings and stereo placement
// drawn as the song run draws them.
struct ComposedSong {
  song::Song song;
  std::vector<song::SongNote> notes;
  song::OutputSettings settings;
  std::vector<song::StereoPlacement> stereo;
};

ComposedSong compose(const RecordedAudio& r) {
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
  ComposedSong c{song::drawSong(config), {}, {}, {}};
  compose::SongState state(c.song.values.song_steps, c.song.values.note_cap);
  compose::Composer composer(c.song, state, rng);
  compose::doComposeCycles(composer, log);
  c.notes = compose::songNotes(state);
  song::readChannelSettings(config, c.settings);
  c.stereo = song::makeInstrumentStereo(static_cast<int>(c.song.instruments.size()), c.settings.channel_offset_ms,
                                        c.settings.channel_vol_factor, rng);
  return c;
}

std::uint64_t mixDigest(const ComposedSong& c, const RenderSettings& render) {
  MixBuffers mix = makeMixBuffers(c.song.values.songSamples, c.song.values.silent_samples, c.settings.stereo);
  mixSong(c.song, c.notes, c.stereo, render, mix);
  return digestOf(mix);
}

constexpr const char* stereo_lines = "audio channels; 2\nchannel offset (ms); 0.4\n";

constexpr RecordedAudio recorded[] = {
    {"base_a_reference", "base_a", "", Path::reference, 0x62f552b042d15b35ULL},
    {"base_a_fast", "base_a", "", Path::fast, 0x95a3f4e53a538d7dULL},
    {"stereo_reference", "five_instruments", stereo_lines, Path::reference, 0x6a5f6442fcc8e073ULL},
    {"stereo_fast", "five_instruments", stereo_lines, Path::fast, 0x7504ea6138703049ULL},
    {"long_notes_fast", "long_notes", "", Path::fast, 0x317279a007834d32ULL},
};

class AudioDigest : public ::testing::TestWithParam<RecordedAudio> {};

TEST_P(AudioDigest, SongRendersToTheRecordedBytes) {
  const RecordedAudio& r = GetParam();
  const ComposedSong c = compose(r);
  if (r.path == Path::reference) {
    RenderSettings render;
    render.path = RenderPath::reference;
    const std::uint64_t digest = mixDigest(c, render);
    EXPECT_EQ(digest, r.digest) << "{\"" << r.name << "\", 0x" << std::hex << digest << "ULL}";
    return;
  }
  for (const synth::CpuLevel level : {synth::CpuLevel::baseline, synth::CpuLevel::avx2, synth::CpuLevel::avx512}) {
    const synth::RenderKernels* kernels = synth::kernelsFor(level);
    if (kernels == nullptr) continue;  // this CPU cannot run the level
    for (const int threads : {1, 2, 4}) {
      RenderSettings render;
      render.threads = threads;
      render.kernels = kernels;
      const std::uint64_t digest = mixDigest(c, render);
      EXPECT_EQ(digest, r.digest) << kernels->name << ", " << threads << " threads: {\"" << r.name << "\", 0x"
                                  << std::hex << digest << "ULL}";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Recorded, AudioDigest, ::testing::ValuesIn(recorded),
                         [](const ::testing::TestParamInfo<RecordedAudio>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace output
