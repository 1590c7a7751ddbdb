// A whole run writes the same raw bytes whatever the number of threads that
// render its notes, and the reference renderer stays within one part in a
// million of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "output/output_test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::readText;
using e2e::runProgramIn;
using e2e::TempDir;
using e2e::writeText;
using output::testing_support::readBytes;

struct RawChannels {
  std::vector<unsigned char> first, second;
};

// Runs the shared two-channel test song (raw output, fixed seed) with the
// given environment and returns its raw files.
RawChannels runWith(const std::vector<std::string>& env) {
  const TempDir dir;
  fs::create_directory(dir.path() / "config in");
  writeText(dir.path() / "config in" / "song.txt",
            readText(fs::path(CANTORIX_SOURCE_DIR) / "tests/e2e/data/full_config.txt"));
  const e2e::RunResult r = runProgramIn(dir.path(), env);
  EXPECT_EQ(r.status, 0) << r.err;
  return {readBytes((dir.path() / "audio" / "song.raw").string()),
          readBytes((dir.path() / "audio" / "song2.raw").string())};
}

double relativeRms(const std::vector<unsigned char>& fast, const std::vector<unsigned char>& reference) {
  const auto sample = [](const std::vector<unsigned char>& b, size_t at) {
    return static_cast<double>(static_cast<std::int32_t>((std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
                                                         (std::uint32_t{b[at + 2]} << 8) | b[at + 3]));
  };
  double diff = 0.0, energy = 0.0;
  for (size_t at = 0; at + 3 < reference.size(); at += 4) {
    const double d = sample(fast, at) - sample(reference, at);
    diff += d * d;
    energy += sample(reference, at) * sample(reference, at);
  }
  return std::sqrt(diff / energy);
}

TEST(RenderThreads, OneTwoAndFourThreadsWriteTheSameBytes) {
  const RawChannels one = runWith({"CANTORIX_THREADS=1"});
  ASSERT_FALSE(one.first.empty());
  ASSERT_FALSE(one.second.empty());
  for (const char* threads : {"CANTORIX_THREADS=2", "CANTORIX_THREADS=4"}) {
    const RawChannels other = runWith({threads});
    EXPECT_TRUE(other.first == one.first) << threads;
    EXPECT_TRUE(other.second == one.second) << threads;
  }
  const RawChannels reference = runWith({"CANTORIX_RENDER=reference"});
  ASSERT_EQ(reference.first.size(), one.first.size());
  EXPECT_LT(relativeRms(one.first, reference.first), 1e-6);
  EXPECT_LT(relativeRms(one.second, reference.second), 1e-6);
}

}  // namespace
