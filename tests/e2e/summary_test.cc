// The end of a run as the user sees it: a summary on standard error of the
// songs that need attention, and converted files that an echo file makes
// again byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "output/output_test_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The shared short test song, with fewer notes to compose.
std::string goodSong() { return fullTestConfig() + "note cap; 20; 25\nchorus count; 1; 1\n"; }

std::int64_t clippedIn(const std::string& err) {
  std::int64_t total = 0;
  for (const auto& line : lines(err)) {
    const std::string marker = "writing raw audio: ";
    if (line.rfind(marker, 0) == 0) total += std::stoll(line.substr(marker.size()));
  }
  return total;
}

TEST(EndOfRun, ListsClippedSongsAndFailedConversionsAtTheEnd) {
  TempDir dir;
  fs::create_directory(dir.path() / "config in");
  writeText(dir.path() / "config in" / "fine.txt", goodSong());
  writeText(dir.path() / "config in" / "loud.txt", goodSong() + "raw volume; 30\n");
  writeText(dir.path() / "config in" / "wav.txt", goodSong() + "audio format; wav\n");
  fs::create_directory(dir.path() / "sox");
  writeText(dir.path() / "sox" / "sox", "#!/bin/sh\nexit 3\n");
  fs::permissions(dir.path() / "sox" / "sox", fs::perms::owner_all);

  const RunResult r = runProgramIn(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto err = lines(r.err);
  const auto header = std::find(err.begin(), err.end(), "summary: 2 of 3 songs need attention");
  ASSERT_NE(header, err.end()) << r.err;
  const std::vector<std::string> summary(header + 1, err.end());
  const std::int64_t clipped = clippedIn(r.err);
  ASSERT_GT(clipped, 0);
  const std::string loud = "  config in/loud.txt: " + std::to_string(clipped) + " samples clipped";
  const std::string wav = "  config in/wav.txt: the conversion failed, the raw audio is kept";
  ASSERT_EQ(summary.size(), 3u) << r.err;
  EXPECT_TRUE((summary[0] == loud && summary[1] == wav) || (summary[0] == wav && summary[1] == loud)) << r.err;
  // Every song looks the loudness target up, so the summary points to it.
  EXPECT_EQ(summary[2],
            "against clipping, set \"loudness target (LUFS)\" (for example -16) to give every song the same level, "
            "or lower \"raw volume\"");
  // Standard output is the log only.
  EXPECT_EQ(r.out.find("summary"), std::string::npos);
}

// sox dithers and numbers Ogg streams at random unless told to repeat
// itself: the program must make the same converted file from the same echo
// file every time, in every format, with one channel or two.
TEST(EchoFile, MakesByteIdenticalConvertedFilesInEveryFormat) {
  if (!output::testing_support::soxOnPath())
    GTEST_SKIP() << "sox is not installed; install it (package sox) to run this test";
  TempDir first;
  fs::create_directory(first.path() / "config in");
  const std::vector<std::string> formats = {"ogg", "flac", "mp3", "wav"};
  for (const std::string& format : formats)
    for (const char* channels : {"1", "2"})
      writeText(first.path() / "config in" / (format + channels + ".txt"),
                goodSong() + "random seed; random\naudio format; " + format + "\naudio channels; " + channels + "\n");
  const RunResult made = runProgramIn(first.path());
  ASSERT_EQ(made.status, 0) << made.err;

  // Each echo file, run twice in folders of its own.
  TempDir again[2];
  for (TempDir& run : again) {
    fs::copy(first.path() / "config out", run.path() / "config in");
    const RunResult r = runProgramIn(run.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  for (const std::string& format : formats) {
    for (const char* channels : {"1", "2"}) {
      const std::string song = format + channels + "." + format;
      SCOPED_TRACE(song);
      const std::string a = readText(again[0].path() / "audio" / song);
      ASSERT_FALSE(a.empty());
      EXPECT_TRUE(a == readText(again[1].path() / "audio" / song));
    }
  }
}

}  // namespace
}  // namespace e2e
