// Every shipped example configuration, run with a fixed seed by the real
// program and its song checked with real tools: sox reads it, the channel
// count and length are those configured, no sample reaches full scale, the
// middle of the song is not silent, and ffmpeg's EBU R128 meter finds a
// sensible integrated loudness, the loudness target's where one is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr double sample_rate = 44100.0;         // samples per second
constexpr double lowest_loudness = -30.0;       // LUFS: quieter is too faint to enjoy
constexpr double highest_loudness = -10.0;      // LUFS: louder leaves no headroom
constexpr double full_scale = 0.99;             // sox's normalised amplitude; above it counts as full scale
constexpr double silent_rms = 0.001;            // normalised RMS, -60 dBFS
constexpr double lossy_length_slack = 0.1;      // seconds of frame padding an MP3 may add or cut
constexpr double target_tolerance = 0.5;        // LU (and dB of true peak after lossy coding) from the loudness target
const std::string fixed_seed_line = "random seed; 5; 6; 7";

const fs::path examples_dir = fs::path(CANTORIX_SOURCE_DIR) / "examples" / "config in examples";

std::vector<std::string> exampleNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(examples_dir, ec))
    if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool haveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The first number after `label` in a tool's output.
std::optional<double> numberAfter(const std::string& text, const std::string& label) {
  const std::regex pattern(label + R"(\s*(-?[0-9]+(\.[0-9]+)?(e-?[0-9]+)?))");
  std::smatch m;
  if (!std::regex_search(text, m, pattern)) return std::nullopt;
  return std::stod(m[1].str());
}

// The first value of a configuration line, or the fallback when absent.
std::string firstValue(const std::string& config, const std::string& name, const std::string& fallback) {
  std::string value = fallback;
  for (const auto& line : lines(config))
    if (line.rfind(name + "; ", 0) == 0) {
      const auto rest = line.substr(name.size() + 2);
      value = rest.substr(0, rest.find("; "));
    }
  return value;
}

std::string withFixedSeed(const std::string& config) {
  std::string out;
  for (const auto& line : lines(config)) out += (line == "random seed; random" ? fixed_seed_line : line) + "\n";
  return out;
}

TEST(ShippedExamples, AtLeastFourFamiliesAreShipped) {
  EXPECT_GE(exampleNames().size(), 4u) << examples_dir;
}

class ExampleSong : public testing::TestWithParam<std::string> {};

TEST_P(ExampleSong, StartsWithCommentsAndDrawsARandomSeed) {
  const std::string config = readText(examples_dir / (GetParam() + ".txt"));
  const auto all = lines(config);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().rfind("#", 0), 0u) << "the file should open with a description";
  for (const auto& line : all) {
    if (line.rfind("#", 0) == 0) {
      EXPECT_EQ(line.find("; "), std::string::npos) << "a comment read as values: " << line;
    }
  }
  EXPECT_NE(std::find(all.begin(), all.end(), "random seed; random"), all.end());
}

TEST_P(ExampleSong, MakesASongOfTheConfiguredShapeAndLevel) {
  if (!haveTool("sox") || !haveTool("soxi") || !haveTool("ffmpeg"))
    GTEST_SKIP() << "sox, soxi or ffmpeg is not installed (scripts/install-deps.sh test installs them)";

  const std::string name = GetParam();
  const std::string config = readText(examples_dir / (name + ".txt"));
  TempDir dir;
  fs::create_directory(dir.path() / "config in examples");
  writeText(dir.path() / "config in examples" / (name + ".txt"), withFixedSeed(config));
  const RunResult run = runProgramIn(dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("clipped"), std::string::npos) << run.err;

  const std::string format = firstValue(config, "audio format", "");
  const int channels = std::stoi(firstValue(config, "audio channels", "1")) == 2 ? 2 : 1;
  const double silence = std::stod(firstValue(config, "prepended silence (s)", "0.5")) +
                         std::stod(firstValue(config, "appended silence (s)", "3"));
  const auto drawn_length = numberAfter(run.out, R"(\nlength \(s\) =)");
  ASSERT_TRUE(drawn_length) << run.out;
  const double expected_samples = std::trunc(*drawn_length * sample_rate) + std::trunc(silence * sample_rate);

  const fs::path song = dir.path() / "audio examples" / (name + "." + format);
  ASSERT_TRUE(fs::exists(song)) << song;
  const std::string quoted = shellQuoted(song.string());

  const auto read_channels = numberAfter(capture("soxi -c " + quoted), "");
  const auto read_samples = numberAfter(capture("soxi -s " + quoted), "");
  ASSERT_TRUE(read_channels && read_samples) << "sox cannot read " << song;
  EXPECT_EQ(*read_channels, channels);
  const double slack = format == "mp3" ? lossy_length_slack * sample_rate : 0.0;
  EXPECT_NEAR(*read_samples, expected_samples, slack);

  const std::string stat = capture("sox " + quoted + " -n stat");
  const auto maximum = numberAfter(stat, "Maximum amplitude:");
  const auto minimum = numberAfter(stat, "Minimum amplitude:");
  ASSERT_TRUE(maximum && minimum) << stat;
  EXPECT_LT(*maximum, full_scale);
  EXPECT_GT(*minimum, -full_scale);

  // The middle third of the song proper, after the leading silence.
  const double lead = std::stod(firstValue(config, "prepended silence (s)", "0.5"));
  const std::string middle = capture("sox " + quoted + " -n trim " + std::to_string(lead + *drawn_length / 3) + " " +
                                     std::to_string(*drawn_length / 3) + " stat");
  const auto middle_rms = numberAfter(middle, "RMS     amplitude:");
  ASSERT_TRUE(middle_rms) << middle;
  EXPECT_GT(*middle_rms, silent_rms);

  const std::string meter = capture("ffmpeg -nostats -hide_banner -i " + quoted + " -af ebur128=peak=true -f null -");
  const auto summary = meter.rfind("Summary:");
  ASSERT_NE(summary, std::string::npos) << meter;
  const auto loudness = numberAfter(meter.substr(summary), "I:");
  ASSERT_TRUE(loudness) << meter;
  EXPECT_GE(*loudness, lowest_loudness);
  EXPECT_LE(*loudness, highest_loudness);

  // With a loudness target the song is at the target, or below it with its
  // true peak at the ceiling and the shortfall reported.
  const std::string target_text = firstValue(config, "loudness target (LUFS)", "");
  if (!target_text.empty()) {
    const double target = std::stod(target_text);
    const double ceiling = std::stod(firstValue(config, "true peak ceiling (dBTP)", "-1"));
    const auto peak = numberAfter(meter.substr(summary), "Peak:");
    ASSERT_TRUE(peak) << meter;
    if (run.err.find("loudness target: " + name + " stays") != std::string::npos) {
      EXPECT_LT(*loudness, target);
      EXPECT_NEAR(*peak, ceiling, target_tolerance);
    } else {
      EXPECT_NEAR(*loudness, target, target_tolerance) << run.err;
    }
  }
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
  std::string out;
  for (char c : info.param) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

INSTANTIATE_TEST_SUITE_P(Shipped, ExampleSong, testing::ValuesIn(exampleNames()), testName);

}  // namespace
}  // namespace e2e
