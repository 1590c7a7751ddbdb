// The progress display through the real program: drawn on a terminal,
// nothing new when standard error is a file, and the log intact when both
// share the terminal.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/batch_support.h"

namespace e2e::batch {
namespace {

TEST(BatchProgress, ATerminalShowsTheDisplayAndAFileGetsNothingNew) {
  TempDir dir;
  writeEightSongs(dir.path() / "plain");
  writeEightSongs(dir.path() / "shown");
  const RunResult plain = runBatch(dir.path() / "plain", {"--jobs", "2"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");

  // script gives the program a terminal for standard error; standard output
  // goes to a file, which must hold exactly the plain log.
  const fs::path typescript = dir.path() / "typescript";
  const fs::path shown_out = dir.path() / "shown.out";
  const std::string inner = programCommand({"--dir", (dir.path() / "shown").string(), "--jobs", "2"}) + " >" +
                            shellQuoted(shown_out.string());
  const RunResult r = runShell(dir.path(), "script -qec " + shellQuoted(inner) + " " + shellQuoted(typescript.string()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readText(shown_out), plain.out);
  const std::string drawn = readText(typescript);
  EXPECT_NE(drawn.find("songs: 0 done of 8"), std::string::npos) << drawn;
  EXPECT_TRUE(std::regex_search(drawn, std::regex("song [0-9]: (reading|composing|rendering|writing)"))) << drawn;
  // Erased before the program ends: the last thing written clears the screen below.
  EXPECT_NE(drawn.rfind("\033[J"), std::string::npos);
}

TEST(BatchProgress, TheLogStaysWholeWhenItSharesTheTerminalWithTheDisplay) {
  TempDir dir;
  writeEightSongs(dir.path() / "plain");
  writeEightSongs(dir.path() / "shown");
  for (const char* jobs : {"1", "2"}) {
    const RunResult plain = runBatch(dir.path() / "plain", {"--jobs", jobs});
    ASSERT_EQ(plain.status, 0);
    // Both standard output and standard error on the terminal script gives.
    const fs::path typescript = dir.path() / "typescript";
    const std::string inner = programCommand({"--dir", (dir.path() / "shown").string(), "--jobs", jobs});
    const RunResult r =
        runShell(dir.path(), "script -qec " + shellQuoted(inner) + " " + shellQuoted(typescript.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string drawn = readText(typescript);
    EXPECT_NE(drawn.find("done of 8"), std::string::npos) << "no display drawn";
    // Every log line arrives in one piece: the terminal shows it with its
    // line end (a carriage return added by the terminal), nothing inside it.
    for (const std::string& line : lines(plain.out))
      EXPECT_NE(drawn.find(line + "\r\n"), std::string::npos) << "--jobs " << jobs << ": " << line;
  }
}

}  // namespace
}  // namespace e2e::batch
