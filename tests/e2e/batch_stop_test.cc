// Stopping a batch through the real program: SIGTERM or SIGINT in the middle
// of a song, a full disk and an unwritable folder leave no partial file and
// keep the finished songs, and --skip-finished completes the batch.
#include <gtest/gtest.h>

#include "e2e/batch_support.h"

namespace e2e::batch {
namespace {

TEST(BatchStop, SigtermMidSongLeavesOnlyFinishedSongsAndSkipFinishedCompletesTheBatch) {
  TempDir dir;
  const auto write = [](const fs::path& batch) {
    fs::create_directories(batch / "config in");
    for (int k = 1; k <= 3; ++k)
      writeText(batch / "config in" / ("song " + std::to_string(k) + ".txt"), songConfig(k, "20; 20"));
  };
  write(dir.path() / "whole");
  const RunResult whole_run = runBatch(dir.path() / "whole", {});
  ASSERT_EQ(whole_run.status, 0);
  const auto whole = filesBelow(dir.path() / "whole");
  const std::vector<std::string> order = songsBegun(whole_run.out);  // the listing order
  ASSERT_EQ(order.size(), 3u);
  write(dir.path() / "stopped");
  const fs::path batch = dir.path() / "stopped";

  const Background run(dir.path(), {"--dir", batch.string()});
  const auto logText = [&] { return run.out(); };

  // Mid-song: the second song has begun rendering.
  std::vector<std::string> begun;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string log = logText();
    begun = songsBegun(log);
    const auto rendering = log.rfind("reticulating splines");
    if (begun.size() == 2 && rendering != std::string::npos && rendering > log.find("reading config file: " + begun[1]))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(begun, std::vector<std::string>(order.begin(), order.begin() + 2));
  // Twice, as schedulers do while they wait: the second must not cut the
  // clean stop short.
  run.signal(SIGTERM);
  run.signal(SIGTERM);
  EXPECT_EQ(run.status(), 143);
  EXPECT_NE(run.err().find("stopped by SIGTERM"), std::string::npos);

  // The first song is whole; the second left nothing under its names, nor a
  // partial file; the third never began.
  const std::string first = fs::path(begun[0]).stem().string();
  const std::string second = fs::path(begun[1]).stem().string();
  EXPECT_EQ(readText(batch / "audio" / (first + ".raw")), whole.at("audio/" + first + ".raw"));
  EXPECT_EQ(readText(batch / "audio" / (first + "2.raw")), whole.at("audio/" + first + "2.raw"));
  EXPECT_FALSE(fs::exists(batch / "audio" / (second + ".raw")));
  EXPECT_FALSE(fs::exists(batch / "audio" / (second + "2.raw")));
  EXPECT_TRUE(partialFiles(batch).empty());
  const auto first_made = fs::last_write_time(batch / "audio" / (first + ".raw"));

  // Running it again with --skip-finished makes the rest only.
  const RunResult rest = runBatch(batch, {"--skip-finished"});
  ASSERT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(songsBegun(rest.out).size(), 2u);
  EXPECT_EQ(rest.out.find("reading config file: " + begun[0]), std::string::npos);
  EXPECT_EQ(fs::last_write_time(batch / "audio" / (first + ".raw")), first_made);
  EXPECT_EQ(filesBelow(batch), whole);

  // Once everything is there, nothing is made; a configuration edited after
  // its song makes that song again.
  EXPECT_TRUE(songsBegun(runBatch(batch, {"--skip-finished"}).out).empty());
  fs::last_write_time(batch / "config in" / order[2],
                      fs::last_write_time(batch / "audio" / (first + ".raw")) + std::chrono::hours(1));
  EXPECT_EQ(songsBegun(runBatch(batch, {"--skip-finished"}).out), std::vector<std::string>{order[2]});
}

TEST(BatchStop, SigintWithTwoJobsKeepsFinishedSongsAndLeavesNothingPartial) {
  TempDir dir;
  const auto write = [](const fs::path& batch) {
    fs::create_directories(batch / "config in");
    // The last songs are long, so that the signal finds them unfinished
    // however busy the machine is.
    for (int k = 1; k <= 4; ++k)
      writeText(batch / "config in" / ("song " + std::to_string(k) + ".txt"),
                songConfig(20 + k, k <= 2 ? "20; 20" : "120; 120"));
  };
  write(dir.path() / "whole");
  ASSERT_EQ(runBatch(dir.path() / "whole", {}).status, 0);
  const auto whole = filesBelow(dir.path() / "whole");
  write(dir.path() / "stopped");
  const fs::path batch = dir.path() / "stopped";

  const Background run(dir.path(), {"--dir", batch.string(), "--jobs", "2"});
  // With two jobs a song's log appears once it is finished: stop after the first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (run.out().find("----------\nreading config file") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run.signal(SIGINT);
  EXPECT_EQ(run.status(), 130);
  EXPECT_NE(run.err().find("stopped by SIGINT"), std::string::npos) << run.err();
  EXPECT_TRUE(partialFiles(batch).empty());
  // What is there is whole, and at least the first song is there.
  const auto made = filesBelow(batch);
  size_t raw_files = 0;
  for (const auto& [path, bytes] : made) {
    ASSERT_TRUE(whole.count(path)) << path;
    EXPECT_EQ(bytes, whole.at(path)) << path;
    raw_files += path.rfind("audio/", 0) == 0;
  }
  EXPECT_GE(raw_files, 2u);
  EXPECT_LT(raw_files, 8u) << "every song was finished before the signal";

  const RunResult rest = runBatch(batch, {"--skip-finished", "--jobs", "2"});
  ASSERT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(filesBelow(batch), whole);
}

TEST(BatchStop, AFullDiskOrAnUnwritableFolderEndsWithAClearErrorAndNoPartialFile) {
  struct Case {
    const char* name;
    const char* shell_setup;  // run before the program, in the same shell
    bool audio_folder_is_a_file;
    const char* reason;
  };
  // A file size limit of 100 kB stands in for a full disk: a write beyond
  // it fails (the signal it would send is ignored) as on a full disk. An
  // "audio" entry that is a file is a folder no file can be written in,
  // whoever runs the test (root ignores permission bits).
  const Case cases[] = {
      {"full disk", "trap '' XFSZ; ulimit -f 200; ", false, "File too large"},
      {"unwritable folder", "", true, "Not a directory"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path batch = dir.path() / "b";
    fs::create_directories(batch / "config in");
    writeText(batch / "config in" / "song.txt", songConfig(3));
    if (c.audio_folder_is_a_file) writeText(batch / "audio", "not a folder");
    const RunResult r = runShell(dir.path(), std::string(c.shell_setup) + "exec " +
                                                 programCommand({"--dir", batch.string()}));
    EXPECT_EQ(r.status, 2) << c.name;
    const std::string raw = (batch / "audio" / "song.raw").string();
    EXPECT_NE(r.err.find("Fatal error: exception Sys_error(\"" + raw + ": " + c.reason + "\")"), std::string::npos)
        << c.name << ": " << r.err;
    if (!c.audio_folder_is_a_file) {
      EXPECT_FALSE(fs::exists(raw)) << c.name;
    }
    EXPECT_TRUE(partialFiles(batch).empty()) << c.name;
  }
}

}  // namespace
}  // namespace e2e::batch
