/*
 * Checks how a conversion job becomes a sox command line and how running it turns out.
 * soxArguments must split option strings into separate words while keeping paths with spaces
 * whole. soxProgram must pick the executable inside the converter folder when there is one.
 * runConverter must turn raw inputs into real, byte-for-byte repeatable files, or report a failure
 * on a single line of its error stream. Tests that need a real sox skip themselves when none is on
 * the PATH, while the failure cases run against a fake sox script or a non-executable file in a
 * scratch folder.
 */
#include "output/converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "output/output_test_support.h"
#include "output/raw_audio.h"

namespace output {
namespace {

using namespace testing_support;

// Builds a job with Windows-style paths. The test that uses it replaces the first raw and
// converted paths, and the converter folder never appears among the expected arguments.
ConversionJob exampleJob(bool stereo) {
  ConversionJob job;
  job.converter_dir = "D:\\m\\sox";
  job.first_raw = "D:\\m\\audio\\a.raw";
  job.second_raw = "D:\\m\\audio\\a2.raw";
  job.stereo = stereo;
  job.converted_path = "D:\\m\\audio\\a.flac";
  return job;
}

TEST(SoxArguments, AreSeparateWordsWithPathsKeptWhole) {
  ConversionJob job = exampleJob(false);
  job.first_raw = "/music/my song.raw";
  job.converted_path = "/music/my song.wav";
  // The raw format given before each input: 44100 Hz, signed 32-bit big-endian integers, one
  // channel.
  const std::vector<std::string> format = {"-r", "44100", "-e", "signed-integer", "-B", "-b", "32", "-c", "1"};
  // Every argument list starts with -R, sox's repeatable mode, ahead of any input.
  std::vector<std::string> expected = {"-R"};
  expected.insert(expected.end(), format.begin(), format.end());
  // A mono job without options is just the format, the raw path and the output path, each path
  // kept as one word despite its space.
  expected.push_back("/music/my song.raw");
  expected.push_back("/music/my song.wav");
  EXPECT_EQ(soxArguments(job), expected);

  job.stereo = true;
  job.second_raw = "/music/my song2.raw";
  // Extra spaces around and between option words must vanish, so the options are split on
  // whitespace rather than passed as one string.
  job.input_options = " -v  0.5 ";
  job.output_options = "-C 8";
  // In stereo the format and input options are repeated before each raw file, --combine merge
  // joins the two one-channel inputs into one two-channel output, and output options go just
  // before the output path.
  expected = {"-R"};
  expected.insert(expected.end(), format.begin(), format.end());
  for (const char* w : {"-v", "0.5", "/music/my song.raw"}) expected.push_back(w);
  expected.insert(expected.end(), format.begin(), format.end());
  for (const char* w : {"-v", "0.5", "/music/my song2.raw", "--combine", "merge", "-C", "8", "/music/my song.wav"})
    expected.push_back(w);
  EXPECT_EQ(soxArguments(job), expected);
}

TEST(SoxProgram, PrefersTheConverterFolder) {
  ScratchDir dir;
  // With no sox in the folder, the bare program name is expected.
  EXPECT_EQ(soxProgram(dir / "sox"), "sox");
  // Once an executable sox exists in the folder, its full path is preferred.
  writeFakeSox(dir.path() / "sox", "exit 0");
  EXPECT_EQ(soxProgram(dir / "sox"), dir / "sox/sox");
}

// Puts every path of the job inside the scratch folder; the format string becomes the output
// file's extension, from which sox picks what to write.
ConversionJob jobIn(const ScratchDir& dir, bool stereo, const std::string& format) {
  ConversionJob job;
  job.converter_dir = dir / "sox";
  job.first_raw = dir / "a.raw";
  job.second_raw = dir / "a2.raw";
  job.stereo = stereo;
  job.converted_path = dir / ("a." + format);
  return job;
}

TEST(RunConverter, TwoRawChannelsBecomeOneTwoChannelFileOfTheSameLength) {
  if (!soxOnPath()) GTEST_SKIP() << "sox is not installed; install it (package sox) to run this test";
  ScratchDir dir;
  // A tenth of a second at 44100 Hz; the output must keep exactly this many frames.
  constexpr int samples = 4410;
  std::vector<double> left(samples), right(samples);
  for (int i = 0; i < samples; ++i) {
    left[static_cast<size_t>(i)] = std::sin(0.05 * i);
    right[static_cast<size_t>(i)] = std::cos(0.03 * i);
  }
  writeRawFile(dir / "a.raw", left, 1e9);
  writeRawFile(dir / "a2.raw", right, 1e9);
  std::ostringstream err;
  // A successful stereo run must write nothing to the error stream and yield two channels of the
  // inputs' length.
  EXPECT_EQ(runConverter(jobIn(dir, true, "wav"), err), ConversionResult::converted);
  EXPECT_EQ(err.str(), "");
  const WavInfo info = readWavInfo(dir / "a.wav");
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.frames, samples);

  // The mono FLAC run reuses the same stream and only checks that a non-empty file was written.
  EXPECT_EQ(runConverter(jobIn(dir, false, "flac"), err), ConversionResult::converted);
  EXPECT_GT(std::filesystem::file_size(dir / "a.flac"), 0u);
}

// sox dithers with a random seed and gives each Ogg stream a random serial
// number unless it runs in repeatable mode; every format must come out the
// same twice, or an echo file would not make the same file again.
TEST(RunConverter, TheSameRawFilesGiveTheSameBytesTwiceInEveryFormat) {
  if (!soxOnPath()) GTEST_SKIP() << "sox is not installed; install it (package sox) to run this test";
  constexpr int samples = 22050;
  std::vector<double> left(samples), right(samples);
  for (int i = 0; i < samples; ++i) {
    left[static_cast<size_t>(i)] = 0.3 * std::sin(0.031 * i) + 0.001 * std::sin(0.77 * i);
    right[static_cast<size_t>(i)] = 0.3 * std::cos(0.017 * i);
  }
  // Every format is converted in mono and in stereo, twice each, each run in a fresh scratch
  // folder, and the two runs' bytes must match.
  for (const char* format : {"ogg", "flac", "mp3", "wav"}) {
    for (const bool stereo : {false, true}) {
      SCOPED_TRACE(std::string(format) + (stereo ? " stereo" : " mono"));
      std::vector<unsigned char> runs[2];
      for (auto& bytes : runs) {
        ScratchDir dir;
        writeRawFile(dir / "a.raw", left, 1e9);
        writeRawFile(dir / "a2.raw", right, 1e9);
        std::ostringstream err;
        // Stops this format and channel case at the first failed conversion, printing what sox
        // reported.
        ASSERT_EQ(runConverter(jobIn(dir, stereo, format), err), ConversionResult::converted) << err.str();
        bytes = readBytes(dir / ("a." + std::string(format)));
      }
      // An empty first run would make the equality below pass trivially.
      ASSERT_FALSE(runs[0].empty());
      EXPECT_TRUE(runs[0] == runs[1]);
    }
  }
}

TEST(RunConverter, ReportsAFailedOrMissingConverterInOneLine) {
  struct Case {
    const char* name;
    const char* script;  // nullptr: a sox that cannot be executed
    ConversionResult expected;
    const char* says;
  };
  // Exiting 0 is not enough. A script that leaves no output, or one that truncates its last
  // argument (the output path) to an empty file, still counts as failed. A file that exists but
  // cannot be executed counts as not started.
  const Case cases[] = {
      {"exits with an error", "exit 3", ConversionResult::failed, "failed (sox exit status 3)"},
      {"exits 0 but writes nothing", "exit 0", ConversionResult::failed, "failed (sox exit status 0)"},
      {"exits 0 with an empty file", "for a; do last=$a; done; : > \"$last\"", ConversionResult::failed,
       "failed (sox exit status 0)"},
      {"cannot be run", nullptr, ConversionResult::not_started, "could not run"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeRawFile(dir / "a.raw", std::vector<double>(100, 0.1), 1e6);
    if (c.script != nullptr) {
      writeFakeSox(dir.path() / "sox", c.script);
    } else {
      std::filesystem::create_directories(dir.path() / "sox");
      std::ofstream(dir.path() / "sox" / "sox") << "not a program";  // present but not executable
    }
    std::ostringstream err;
    // Every case converts to mono wav, so the fake script's last argument is the output path.
    EXPECT_EQ(runConverter(jobIn(dir, false, "wav"), err), c.expected) << c.name;
    const std::string said = err.str();
    EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
    // The report must contain exactly one newline, whatever went wrong.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name;
  }
}

}  // namespace
}  // namespace output
