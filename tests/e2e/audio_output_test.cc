// The audio of a whole run: raw files of the right size, the same bytes from
// the same seed, an audible unclipped song, and the sox conversion with its
// deletion rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "output/output_test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::lines;
using e2e::readText;
using e2e::RunResult;
using e2e::runProgramIn;
using e2e::TempDir;
using e2e::writeText;
using output::testing_support::readBytes;
using output::testing_support::readWavInfo;
using output::testing_support::soxOnPath;
using output::testing_support::writeFakeSox;

// The shared test song (two channels, raw output, a fixed seed) with a fixed
// length of 3.5 s, so the raw files hold 154350 + 66150 samples (the song and
// 0.5 s + 1 s of silence).
constexpr std::int64_t song_samples = 154350 + 66150;

// Replaces only the first occurrence; text that is not found fails the test without stopping it
// and comes back unchanged, so a change to the shared configuration is reported with the missing
// text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Pins both length bounds to 3.5 s so the sample count is fixed, swaps the audio format line for
// output_lines, which may hold several lines such as "audio format; wav\ndelete raw file; yes",
// and drops the shared "delete raw file; no" line so those lines decide deletion.
std::string testSong(const std::string& output_lines) {
  std::string text = e2e::fullTestConfig();
  text = replaced(text, "length (s); 3; 4", "length (s); 3.5; 3.5");
  text = replaced(text, "audio format; raw", output_lines);
  return replaced(text, "delete raw file; no\n", "");
}

// The song is always named song.txt, which is why the tests look for audio/song.raw,
// audio/song2.raw and audio/song.wav.
RunResult runSong(const TempDir& dir, const std::string& config) {
  fs::create_directory(dir.path() / "config in");
  writeText(dir.path() / "config in" / "song.txt", config);
  return runProgramIn(dir.path());
}

// Matches whole lines of standard output only, so "applying sox" does not match a longer line that
// merely contains it.
bool logHas(const RunResult& r, const std::string& line) {
  for (const std::string& l : lines(r.out))
    if (l == line) return true;
  return false;
}

// Reads each four bytes as one big-endian signed sample: 00 0F 42 40 gives 1000000. Up to three
// trailing bytes that do not fill a sample are dropped.
std::vector<std::int32_t> samplesOf(const std::vector<unsigned char>& bytes) {
  std::vector<std::int32_t> samples;
  for (size_t at = 0; at + 3 < bytes.size(); at += 4)
    samples.push_back(static_cast<std::int32_t>((std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                                (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3]));
  return samples;
}

TEST(AudioOutput, ASeededSongWritesTheSameAudibleUnclippedRawFilesEveryTime) {
  std::vector<unsigned char> first_left, first_right;
  // Two runs in fresh folders: the first keeps its bytes and the second must match them exactly,
  // so any unseeded randomness or uninitialised memory would show as a difference.
  for (const int run : {0, 1}) {
    TempDir dir;
    // A converter that would leave a mark if it ran: the format is raw.
    writeFakeSox(dir.path() / "sox", "touch \"" + (dir.path() / "converter ran").string() + "\"");
    const RunResult r = runSong(dir, testSong("audio format; raw"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // nothing clipped, nothing failed
    EXPECT_TRUE(logHas(r, "writing raw audio"));
    EXPECT_FALSE(logHas(r, "applying sox"));
    EXPECT_FALSE(fs::exists(dir.path() / "converter ran"));
    ASSERT_FALSE(logHas(r, "0 notes chosen")) << "the song has no notes to hear";

    const auto left = readBytes((dir.path() / "audio" / "song.raw").string());
    const auto right = readBytes((dir.path() / "audio" / "song2.raw").string());
    // Four bytes per sample: 220500 samples (3.5 s plus 1.5 s of silence at 44100 per second) give
    // 882000 bytes per channel.
    EXPECT_EQ(static_cast<std::int64_t>(left.size()), 4 * song_samples);
    EXPECT_EQ(static_cast<std::int64_t>(right.size()), 4 * song_samples);
    if (run == 0) {
      first_left = left;
      first_right = right;
    } else {
      EXPECT_TRUE(left == first_left) << "the first channel differs between runs";
      EXPECT_TRUE(right == first_right) << "the second channel differs between runs";
    }
  }

  for (const auto* channel : {&first_left, &first_right}) {
    std::int64_t peak = 0;
    std::int64_t at_limit = 0;
    for (const std::int32_t s : samplesOf(*channel)) {
      // Widened to 64 bits before abs, since the absolute value of INT32_MIN does not fit in 32
      // bits.
      peak = std::max<std::int64_t>(peak, std::abs(static_cast<std::int64_t>(s)));
      if (s == INT32_MAX || s == INT32_MIN) ++at_limit;
    }
    // A peak of a million out of about 2.1 billion is roughly -67 dBFS: low, yet clearly not
    // silence.
    EXPECT_GT(peak, 1000000) << "the song is (nearly) silent";
    EXPECT_EQ(at_limit, 0) << "the song is clipped";
  }
}

// The fast renderer's kernels are built for several CPU levels; the raw files
// must not depend on the level nor on the number of threads.
TEST(AudioOutput, EveryCpuLevelAndThreadCountWritesTheSameRawFiles) {
  std::vector<unsigned char> first_left, first_right;
  std::string first_run;
  for (const std::string cpu : {"baseline", "avx2", "avx512"}) {
    for (const std::string threads : {"1", "2", "4"}) {
      TempDir dir;
      fs::create_directory(dir.path() / "config in");
      writeText(dir.path() / "config in" / "song.txt", testSong("audio format; raw"));
      const RunResult r = runProgramIn(dir.path(), {"CANTORIX_CPU=" + cpu, "CANTORIX_THREADS=" + threads});
      // break leaves only the thread loop, so the later CPU levels are still tried after a level
      // this machine lacks.
      if (r.status == 2 && r.err.find("this CPU cannot run") != std::string::npos) break;  // a level it lacks
      ASSERT_EQ(r.status, 0) << cpu << ", " << threads << " threads: " << r.err;
      const auto left = readBytes((dir.path() / "audio" / "song.raw").string());
      const auto right = readBytes((dir.path() / "audio" / "song2.raw").string());
      ASSERT_EQ(static_cast<std::int64_t>(left.size()), 4 * song_samples);
      // The first run that succeeds becomes the reference, and its label names it in every later
      // mismatch message.
      if (first_run.empty()) {
        first_run = cpu + ", " + threads + " threads";
        first_left = left;
        first_right = right;
        continue;
      }
      EXPECT_TRUE(left == first_left) << cpu << ", " << threads << " threads: the first channel differs from "
                                      << first_run;
      EXPECT_TRUE(right == first_right) << cpu << ", " << threads << " threads: the second channel differs from "
                                        << first_run;
    }
  }
}

TEST(AudioOutput, AnUnknownCpuLevelEndsTheRunWithTheFatalLine) {
  TempDir dir;
  fs::create_directory(dir.path() / "config in");
  writeText(dir.path() / "config in" / "song.txt", testSong("audio format; raw"));
  const RunResult r = runProgramIn(dir.path(), {"CANTORIX_CPU=sse9"});
  EXPECT_EQ(r.status, 2);
  // The song's file is named first, then the run ends on the fatal line.
  const auto fatal = r.err.find("Fatal error: exception Invalid_argument(");
  ASSERT_NE(fatal, std::string::npos) << r.err;
  // The first line end after the fatal text must be the last character of standard error, so the
  // fatal line is the final line and nothing is printed after it.
  EXPECT_EQ(r.err.find('\n', fatal), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find("CANTORIX_CPU"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("sse9"), std::string::npos) << r.err;
  // The run stops before any audio is written.
  EXPECT_FALSE(fs::exists(dir.path() / "audio" / "song.raw"));
}

TEST(AudioOutput, SoxMergesBothChannelsAndTheRawFilesGoOnlyForAnExactYes) {
  if (!soxOnPath()) GTEST_SKIP() << "sox is not installed; install it (package sox) to run this test";
  struct Case {
    const char* delete_line;
    bool deleted;
  };
  // Only the exact lowercase yes deletes the raw files; "Yes" must keep them, as a guard against
  // case-insensitive matching.
  for (const Case& c : {Case{"delete raw file; yes", true}, Case{"delete raw file; Yes", false}}) {
    TempDir dir;
    const RunResult r = runSong(dir, testSong(std::string("audio format; wav\n") + c.delete_line));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << c.delete_line;
    EXPECT_TRUE(logHas(r, "applying sox")) << c.delete_line;
    const auto info = readWavInfo((dir.path() / "audio" / "song.wav").string());
    EXPECT_EQ(info.channels, 2) << c.delete_line;
    // Both raw channels are merged into one two-channel file with one frame per raw sample, so its
    // length matches each raw file's sample count.
    EXPECT_EQ(info.frames, song_samples) << c.delete_line;
    EXPECT_EQ(fs::exists(dir.path() / "audio" / "song.raw"), !c.deleted) << c.delete_line;
    EXPECT_EQ(fs::exists(dir.path() / "audio" / "song2.raw"), !c.deleted) << c.delete_line;
  }
}

TEST(AudioOutput, AConverterThatCannotRunIsReportedAndTheRunGoesOn) {
  TempDir dir;
  fs::create_directories(dir.path() / "sox");
  writeText(dir.path() / "sox" / "sox", "not a program");  // there, but not executable
  // Deletion is requested, yet the failed conversion must keep both raw files.
  const RunResult r = runSong(dir, testSong("audio format; flac\ndelete raw file; yes"));
  ASSERT_EQ(r.status, 0) << r.err;
  // The separator must still be the last line of standard output, which shows the run finished
  // instead of stopping at the failed conversion.
  EXPECT_EQ(lines(r.out).back(), "----------");
  const auto err = lines(r.err);
  // Exactly three lines: the converter failure, then the two summary lines.
  ASSERT_EQ(err.size(), 3u) << r.err;
  EXPECT_NE(err[0].find("could not run"), std::string::npos) << err[0];
  // The end-of-run summary repeats it where it cannot be missed.
  EXPECT_EQ(err[1], "summary: 1 of 1 song needs attention");
  EXPECT_EQ(err[2], "  config in/song.txt: the conversion failed, the raw audio is kept");
  // The kept raw file must be complete, not truncated or partly deleted.
  EXPECT_EQ(fs::file_size(dir.path() / "audio" / "song.raw"), static_cast<std::uintmax_t>(4 * song_samples));
  EXPECT_TRUE(fs::exists(dir.path() / "audio" / "song2.raw"));
}

}  // namespace
