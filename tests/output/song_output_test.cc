/*
 * Tests how a mixed song reaches disk: raw files are written first, then the converter runs unless
 * the format is raw, and the raw files are deleted only after a successful conversion. Helpers
 * build a config from key-value entries, put every path in a scratch folder and call
 * writeSongAudio, collecting log lines and standard error. The later tests render a hand-made song
 * straight to disk. They check that this gives the same bytes, log lines, clipping reports and
 * loudness figures as mixing the whole song in memory and then writing it.
 */
#include "output/song_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "library/errors.h"
#include "output/output_test_support.h"
#include "output/raw_audio.h"

namespace output {
namespace {

using namespace testing_support;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Each entry becomes a table key, and the Config is given the caller's rng and log, so any draws
// it makes advance that rng, which a test later compares with a reference generator.
config::Config configOf(const Entries& entries, library::Random& rng, library::Log& log) {
  config::ConfigTable table;
  for (const auto& [key, value] : entries) table.store(key, value);
  return config::Config(std::move(table), rng, log);
}

// converter_dir is the same dir/sox where the tests place a fake converter, so a test decides what
// the conversion does without touching any system tool.
AudioPaths pathsIn(const ScratchDir& dir) {
  AudioPaths paths;
  paths.raw_paths = {dir / "song.raw", dir / "song2.raw"};
  paths.audio_dir = dir.path().string();
  paths.song_name = "song";
  paths.converter_dir = dir / "sox";
  return paths;
}

// The silent length is 0, so the buffers hold exactly `samples` values. The second channel uses a
// different frequency so its file differs from the first. At amplitude 0.5 and the scale of 1e8
// used below, the peak is 5e7, far under the 32-bit limit, so nothing clips.
MixBuffers toneMix(bool stereo, int samples) {
  MixBuffers mix = makeMixBuffers(samples, 0, stereo);
  for (int i = 0; i < samples; ++i) {
    mix.finalOut[static_cast<size_t>(i)] = 0.5 * std::sin(0.02 * i);
    if (stereo) mix.finalOut2[static_cast<size_t>(i)] = 0.5 * std::sin(0.03 * i);
  }
  return mix;
}

struct Written {
  std::vector<std::string> log;
  std::string err;
};

// Every call scales by 1e8, and the log stream is split into lines so tests can compare the exact
// sequence of messages.
Written writeWith(const MixBuffers& mix, const Entries& entries, const AudioPaths& paths) {
  std::ostringstream out, err;
  library::Log log(out);
  library::Random rng;
  writeSongAudio(mix, 1e8, configOf(entries, rng, log), paths, log, err);
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return {lines, err.str()};
}

// Runs once mono and once stereo; the fake converter touches a marker file, so any call to it
// would show.
TEST(WriteSongAudio, RawFormatKeepsTheRawFilesAndRunsNoConverter) {
  for (const bool stereo : {false, true}) {
    ScratchDir dir;
    // A converter that would leave a mark if it ever ran.
    writeFakeSox(dir.path() / "sox", "touch \"" + (dir / "converter ran") + "\"");
    const AudioPaths paths = pathsIn(dir);
    const MixBuffers mix = toneMix(stereo, 1000);
    // "delete raw file0" is yes, yet with the raw format the raw files must stay, because no
    // conversion ran.
    const Written w = writeWith(mix, {{"audio format0", "raw"}, {"delete raw file0", "yes"}}, paths);
    EXPECT_EQ(w.log, std::vector<std::string>{"writing raw audio"});
    EXPECT_EQ(w.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "converter ran"));
    std::int64_t clipped = 0;
    // The expected bytes come from encoding the same channel at the same scale; clipped adds up
    // over both encodings and must end at 0.
    EXPECT_EQ(readBytes(paths.raw_paths.first), encodeChannel(mix.finalOut, 1e8, clipped));
    EXPECT_EQ(std::filesystem::exists(paths.raw_paths.second), stereo);
    if (stereo) {
      EXPECT_EQ(readBytes(paths.raw_paths.second), encodeChannel(mix.finalOut2, 1e8, clipped));
    }
    EXPECT_EQ(clipped, 0);
  }
}

// Each case writes a stereo wav through the real converter and checks only the deletion of both
// raw files.
TEST(WriteSongAudio, DeletesRawFilesOnlyForAnExactYesAfterASuccessfulConversion) {
  if (!soxOnPath()) GTEST_SKIP() << "sox is not installed; install it (package sox) to run this test";
  struct Case {
    const char* delete_value;  // nullptr: no such line
    bool deleted;
  };
  // Only the exact lowercase "yes" deletes; "Yes", "no" and a missing key all keep the raw files.
  const Case cases[] = {{"yes", true}, {"Yes", false}, {"no", false}, {nullptr, false}};
  for (const Case& c : cases) {
    ScratchDir dir;
    const AudioPaths paths = pathsIn(dir);
    Entries entries = {{"audio format0", "wav"}};
    if (c.delete_value != nullptr) entries.push_back({"delete raw file0", c.delete_value});
    const Written w = writeWith(toneMix(true, 2000), entries, paths);
    const std::string label = c.delete_value ? c.delete_value : "(absent)";
    EXPECT_EQ(w.log, (std::vector<std::string>{"writing raw audio", "applying sox"})) << label;
    EXPECT_EQ(w.err, "") << label;
    const WavInfo info = readWavInfo(dir / "song.wav");
    EXPECT_EQ(info.channels, 2) << label;
    // 2000 frames of two channels come from the 2000-sample stereo tone mix.
    EXPECT_EQ(info.frames, 2000) << label;
    EXPECT_EQ(std::filesystem::exists(paths.raw_paths.first), !c.deleted) << label;
    EXPECT_EQ(std::filesystem::exists(paths.raw_paths.second), !c.deleted) << label;
  }
}

TEST(WriteSongAudio, AFailedConversionKeepsTheRawFilesEvenWhenAskedToDelete) {
  ScratchDir dir;
  // The fake converter exits with status 2, which must count as a failed conversion.
  writeFakeSox(dir.path() / "sox", "exit 2");
  const AudioPaths paths = pathsIn(dir);
  const Written w = writeWith(toneMix(true, 500), {{"audio format0", "flac"}, {"delete raw file0", "yes"}}, paths);
  EXPECT_EQ(w.log, (std::vector<std::string>{"writing raw audio", "applying sox"}));
  EXPECT_NE(w.err.find("failed"), std::string::npos) << w.err;
  // 500 samples at 4 bytes each is 2000 bytes: both raw files are still there and complete despite
  // "delete raw file0" being yes.
  EXPECT_EQ(std::filesystem::file_size(paths.raw_paths.first), 2000u);
  EXPECT_EQ(std::filesystem::file_size(paths.raw_paths.second), 2000u);
}

// With no entries at all, the format lookup throws NotFound, but only after the raw file is
// written.
TEST(WriteSongAudio, AMissingFormatFailsAfterTheRawFilesAreWritten) {
  ScratchDir dir;
  const AudioPaths paths = pathsIn(dir);
  std::ostringstream out, err;
  library::Log log(out);
  library::Random rng;
  try {
    writeSongAudio(toneMix(false, 300), 1e8, configOf({}, rng, log), paths, log, err);
    FAIL() << "no audio format";
  } catch (const library::NotFound& e) {
    EXPECT_EQ(e.printed(), "Not_found(\"audio format0\")");
  }
  // 300 samples at 4 bytes each give 1200 bytes in the single mono file.
  EXPECT_EQ(std::filesystem::file_size(paths.raw_paths.first), 1200u);
}

// 100.0 times the scale of 1e8 is 1e10, past the 32-bit range, so it clips in the first channel.
TEST(WriteSongAudio, ReportsClippedSamplesOnStandardError) {
  ScratchDir dir;
  const AudioPaths paths = pathsIn(dir);
  MixBuffers mix = toneMix(true, 100);
  mix.finalOut[3] = 100.0;     // 1e10 after scaling
  mix.finalOut2[4] = -100.0;
  // The second channel gets -100.0 and a NaN, and the expected report counts 2 clipped samples
  // there.
  mix.finalOut2[5] = std::nan("");
  const Written w = writeWith(mix, {{"audio format0", "raw"}}, paths);
  EXPECT_EQ(w.err, "writing raw audio: 1 samples clipped in " + paths.raw_paths.first + "\n" +
                       "writing raw audio: 2 samples clipped in " + paths.raw_paths.second + "\n");
  const std::vector<unsigned char> bytes = readBytes(paths.raw_paths.first);
  // Sample 3 occupies bytes 12 to 15; a clipped positive sample is written as the largest 32-bit
  // value, high byte first.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 12, bytes.begin() + 16),
            (std::vector<unsigned char>{0x7F, 0xFF, 0xFF, 0xFF}));
}

// The clipping report names each file of its own run: "FILE" stands for
// both, so that two runs' reports compare by their counts.
std::string withoutPaths(std::string text, const AudioPaths& paths) {
  // Each occurrence of either path is replaced in turn, searching again from the start after each
  // replacement until none is left.
  for (const std::string& path : {paths.raw_paths.second, paths.raw_paths.first})
    for (size_t at; (at = text.find(path)) != std::string::npos;) text.replace(at, path.size(), "FILE");
  return text;
}

// A small song with its notes placed by hand.
struct HandMadeSong {
  song::Song song;
  std::vector<song::SongNote> notes;

  HandMadeSong() {
    // e^19 is about 1.8e8, loud enough to be heard yet, as the first test below shows, still
    // unclipped.
    song.values.base_volume = std::exp(19.0);
    song.values.songSamples = 40 * 1100;
    song.values.prepended_silence = 0.1;
    song.values.appended_silence = 0.2;
    // (0.1 + 0.2) seconds at 44100 samples per second is 13230 silent samples: 4410 before the
    // song and 8820 after it.
    song.values.silent_samples = static_cast<int>((0.1 + 0.2) * 44100);
    song.values.min_note_step = 1100;
    for (int k = 0; k < 3; ++k) {
      song::InstrumentInfo inst;
      inst.min_note_freq = 100.0;
      inst.max_note_freq = 2000.0;
      inst.base_duration = 0.2;
      inst.fm_array = {song::ModPack{1.0, 0.5, 1.5, 0.5, 0.1 * k, 0.2, 0.3, 0.5, 0.05, 0.3}};
      inst.vibrato_freq = 5.0;
      inst.rough_freq = 15.0;
      inst.mod_ar = {0.3, 0.3, 0.8, 0.5, 0, 0, 0, 0, 0, 0, 0};
      inst.wave_squareness = -0.2 * k;
      if (k == 1) inst.chorus_ar = {song::ChorusVoice{0.01, 20, 400.0, 600.0}};
      inst.noise = song::NoiseParams{4000.0, 900.0, 2.0, 80.0, 0.05, 0.003};
      inst.asdr_params = song::AsdrParams{0.01, 2.0, 30.0};
      song.instruments.push_back(inst);
    }
    song.values.instrument_count = 3;
    const double freqs[] = {220.0, 330.0, 440.0, 550.0};
    // Steps 0, 3, ..., 39 give 14 notes. Each step is a multiple of 3, so step % 3 is always 0 and
    // each of these notes uses instrument 0. The frequency follows step % 4; for example, step 9
    // gives 330 Hz.
    for (int step = 0; step < 40; step += 3) notes.push_back(song::SongNote{step, step % 3, freqs[step % 4], 0.1, 0.3});
    // A 2-second note at the last step, far longer than the song's 44000 samples, so it runs past
    // the channels' end.
    notes.push_back(song::SongNote{39, 0, 660.0, 2.0, 0.3});
  }
};

TEST(RenderAndWriteSong, WritesTheSameAudibleUnclippedSongEveryTime) {
  const HandMadeSong hand;
  // 4 bytes per sample times (44000 song samples + 13230 silent samples) is 228920 bytes.
  const std::int64_t expected_bytes = 4 * (40 * 1100 + 13230);
  std::vector<unsigned char> first_run;
  for (const int run : {0, 1}) {
    ScratchDir dir;
    const AudioPaths paths = pathsIn(dir);
    std::ostringstream out, err;
    library::Log log(out);
    library::Random rng;
    config::Config config = configOf({{"audio format0", "raw"}}, rng, log);
    // The setup is drawn from the same config and rng that renderAndWriteSong then uses, for three
    // instruments.
    const song::OutputSetup setup = song::drawOutputSetup(config, 3);
    renderAndWriteSong(hand.song, hand.notes, setup, RenderSettings{}, config, paths, log, err);
    EXPECT_EQ(out.str(), "writing raw audio\n");
    EXPECT_EQ(err.str(), "");
    const std::vector<unsigned char> bytes = readBytes(paths.raw_paths.first);
    ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), expected_bytes);
    EXPECT_FALSE(std::filesystem::exists(paths.raw_paths.second));
    // Each run starts from a fresh Random and a fresh folder, so the second run's bytes must equal
    // the first's exactly.
    if (run == 0) first_run = bytes;
    EXPECT_EQ(bytes, first_run);

    // The placement draws are made for a one-channel song too: one per instrument.
    library::Random reference;
    // Three uniform draws on a fresh generator must leave it in the same state as rng, so the mono
    // setup made exactly one placement draw per instrument and nothing else drew.
    for (int k = 0; k < 3; ++k) reference.uniformFloat();
    EXPECT_EQ(rng.next64(), reference.next64());
  }

  // Audible: the loudest sample is well above the quantisation, nowhere near the limits.
  std::int64_t peak = 0;
  // Each sample is decoded as a signed 32-bit value, high byte first, to find the loudest absolute
  // level.
  for (size_t at = 0; at < first_run.size(); at += 4) {
    const auto v = static_cast<std::int32_t>((std::uint32_t{first_run[at]} << 24) | (std::uint32_t{first_run[at + 1]} << 16) |
                                             (std::uint32_t{first_run[at + 2]} << 8) | first_run[at + 3]);
    peak = std::max<std::int64_t>(peak, std::abs(static_cast<std::int64_t>(v)));
  }
  // Above a million yet strictly below 2147483647, the value a clipped sample takes. The first
  // 4410 samples, 0.1 s at 44100 per second, must be all zero bytes.
  EXPECT_GT(peak, 1000000);
  EXPECT_LT(peak, 2147483647);
  // The prepended silence stays silent.
  for (size_t at = 0; at < 4 * 4410; ++at) ASSERT_EQ(first_run[at], 0) << at;
}

TEST(RenderAndWriteSong, TwoChannelsWriteTwoFilesOfTheSameLength) {
  const HandMadeSong hand;
  ScratchDir dir;
  const AudioPaths paths = pathsIn(dir);
  std::ostringstream out, err;
  library::Log log(out);
  library::Random rng;
  // With "audio channels0" set to 2, the drawn setup is stereo and two raw files are written.
  config::Config config = configOf({{"audio format0", "raw"}, {"audio channels0", "2"}}, rng, log);
  renderAndWriteSong(hand.song, hand.notes, song::drawOutputSetup(config, 3), RenderSettings{}, config, paths, log,
                     err);
  const auto first = readBytes(paths.raw_paths.first);
  const auto second = readBytes(paths.raw_paths.second);
  EXPECT_EQ(first.size(), 4u * (40 * 1100 + 13230));
  EXPECT_EQ(second.size(), first.size());
  EXPECT_NE(first, second);  // each instrument is placed between the channels
}

TEST(RenderAndWriteSong, WritesTheBytesAndReportsOfTheSongMixedInMemory) {
  HandMadeSong hand;
  // e^27 is about 5.3e11, so some samples clip, and the clipping report on standard error is
  // compared as well.
  hand.song.values.base_volume = std::exp(27.0);  // loud enough that some samples clip
  for (const bool stereo : {false, true}) {
    for (const int threads : {1, 2, 4}) {
      const RenderSettings settings{RenderPath::fast, threads, 2};
      ScratchDir streamed_dir, memory_dir;
      const AudioPaths streamed = pathsIn(streamed_dir), memory = pathsIn(memory_dir);
      std::ostringstream streamed_out, streamed_err, memory_out, memory_err;
      library::Log streamed_log(streamed_out), memory_log(memory_out);
      library::Random streamed_rng, memory_rng;
      const Entries entries = {{"audio format0", "raw"}, {"audio channels0", stereo ? "2" : "1"}};
      config::Config streamed_config = configOf(entries, streamed_rng, streamed_log);
      config::Config memory_config = configOf(entries, memory_rng, memory_log);
      // The setup is drawn once and given to both paths, so the streamed and in-memory songs use
      // the same placements.
      const song::OutputSetup setup = song::drawOutputSetup(streamed_config, 3);
      ASSERT_EQ(setup.settings.stereo, stereo);
      renderAndWriteSong(hand.song, hand.notes, setup, settings, streamed_config, streamed, streamed_log,
                         streamed_err);

      // The in-memory path mixes the whole song into buffers, then writes them at the song's base
      // volume.
      MixBuffers mix = makeMixBuffers(hand.song.values.songSamples, hand.song.values.silent_samples, stereo);
      mixSong(hand.song, hand.notes, setup.instrument_stereo, settings, mix);
      writeSongAudio(mix, hand.song.values.base_volume, memory_config, memory, memory_log, memory_err);

      const std::string label = std::to_string(threads) + (stereo ? " threads, stereo" : " threads, mono");
      EXPECT_EQ(readBytes(streamed.raw_paths.first), readBytes(memory.raw_paths.first)) << label;
      if (stereo) {
        EXPECT_EQ(readBytes(streamed.raw_paths.second), readBytes(memory.raw_paths.second)) << label;
      }
      EXPECT_EQ(streamed_out.str(), memory_out.str()) << label;
      // The clipping report must appear, which shows the loud song really clipped.
      EXPECT_NE(streamed_err.str(), "") << label;
      // Each run names files in its own folder, so the reports are compared with paths masked.
      EXPECT_EQ(withoutPaths(streamed_err.str(), streamed), withoutPaths(memory_err.str(), memory)) << label;
    }
  }
}

// A loudness target or a report: the streamed song is measured as it goes
// (and, for a target, rendered a second time through the gain), and must
// give the level, the lines and the bytes of the song mixed whole in memory,
// measured, scaled and then written.
TEST(RenderAndWriteSong, MeasuresAndScalesLikeTheSongMixedInMemory) {
  HandMadeSong hand;
  // e^24 is loud enough to measure, and a 30 LU target then hits the peak ceiling.
  hand.song.values.base_volume = std::exp(24.0);
  struct Case {
    const char* name;
    std::optional<double> target_above_mix;  // LU above the mix's own loudness; none: no target
    bool report;
    bool ceiling_binds;  // what the case is there to show
  };
  // Only the case that asks for 30 LU above the mix's own loudness is expected to be held back by
  // the ceiling.
  const Case cases[] = {
      {"report only", std::nullopt, true, false},
      {"target below the ceiling", -6.0, false, false},
      {"target held back by the ceiling", 30.0, true, true},
  };
  for (const Case& c : cases) {
    for (const bool stereo : {false, true}) {
      for (const int threads : {1, 3}) {
        const std::string label = std::string(c.name) + (stereo ? ", stereo, " : ", mono, ") + std::to_string(threads);
        const RenderSettings settings{RenderPath::fast, threads, 2};
        const Entries entries = {{"audio format0", "raw"}, {"audio channels0", stereo ? "2" : "1"}};
        library::Random rng;
        std::ostringstream draw_out;
        library::Log draw_log(draw_out);
        config::Config draw_config = configOf(entries, rng, draw_log);
        // The setup is drawn from a config of its own, so the memory and streamed configs start
        // from untouched generators.
        const song::OutputSetup setup = song::drawOutputSetup(draw_config, 3);

        // The song mixed whole in memory, measured, scaled and written.
        MixBuffers mix = makeMixBuffers(hand.song.values.songSamples, hand.song.values.silent_samples, stereo);
        mixSong(hand.song, hand.notes, setup.instrument_stereo, settings, mix);
        std::vector<std::span<const double>> channels{mix.finalOut};
        if (stereo) channels.emplace_back(mix.finalOut2);
        song::ExtraOutputs extras;
        extras.song_report = c.report;
        // The target is the mix's own integrated loudness plus the case's offset. The mix is
        // measured at base_volume / 2^31, the scale that maps it onto the 32-bit full scale. For
        // example, -6.0 asks for a song 6 LU quieter than the mix.
        if (c.target_above_mix)
          extras.loudness_target = measureLoudness(channels, hand.song.values.base_volume / 2147483648.0).integrated +
                                   *c.target_above_mix;
        ScratchDir memory_dir, streamed_dir;
        const AudioPaths memory = pathsIn(memory_dir), streamed = pathsIn(streamed_dir);
        std::ostringstream memory_out, memory_err, streamed_out, streamed_err;
        library::Log memory_log(memory_out), streamed_log(streamed_out);
        library::Random memory_rng, streamed_rng;
        config::Config memory_config = configOf(entries, memory_rng, memory_log);
        config::Config streamed_config = configOf(entries, streamed_rng, streamed_log);
        // levelMix runs before writeSongAudio and writes to the same error stream, so memory_err
        // holds its lines ahead of the clipping report. The streamed run must produce both in that
        // order.
        const MixLevel expected = levelMix(mix, hand.song.values.base_volume, extras, "song", memory_err);
        writeSongAudio(mix, hand.song.values.base_volume, memory_config, memory, memory_log, memory_err);

        // The streamed run is given the extras, so it measures as it goes and, for a target,
        // applies the gain itself.
        const WrittenSong written = renderAndWriteSong(hand.song, hand.notes, setup, settings, streamed_config,
                                                       streamed, streamed_log, streamed_err, extras);
        ASSERT_TRUE(written.level.measured) << label;
        EXPECT_EQ(written.level.gain.ceiling_binds, c.ceiling_binds) << label;
        // The figures are compared exactly, not within a tolerance: streaming must produce the
        // same doubles as measuring the whole mix.
        EXPECT_EQ(written.level.gain.gain_db, expected.gain.gain_db) << label;
        EXPECT_EQ(written.level.gain.shortfall_lu, expected.gain.shortfall_lu) << label;
        EXPECT_EQ(written.level.loudness.integrated, expected.loudness.integrated) << label;
        EXPECT_EQ(written.level.loudness.range, expected.loudness.range) << label;
        EXPECT_EQ(written.level.loudness.true_peak, expected.loudness.true_peak) << label;
        EXPECT_EQ(written.level.loudness.sample_peak, expected.loudness.sample_peak) << label;
        if (c.target_above_mix) {
          EXPECT_NE(written.level.gain.gain_db, 0.0) << label;
        }
        EXPECT_EQ(readBytes(streamed.raw_paths.first), readBytes(memory.raw_paths.first)) << label;
        if (stereo) {
          EXPECT_EQ(readBytes(streamed.raw_paths.second), readBytes(memory.raw_paths.second)) << label;
        }
        EXPECT_EQ(streamed_out.str(), memory_out.str()) << label;
        EXPECT_EQ(withoutPaths(streamed_err.str(), streamed), withoutPaths(memory_err.str(), memory)) << label;
      }
    }
  }
}

}  // namespace
}  // namespace output
