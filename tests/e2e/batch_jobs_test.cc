// Batches through the real program: songs made in parallel give the bytes
// and the log of one at a time, --dir works anywhere, shards add up to the
// whole batch, and wrong option values are refused.
#include <gtest/gtest.h>

#include "e2e/batch_support.h"

namespace e2e::batch {
namespace {

TEST(BatchJobs, TwoJobsGiveTheOutputAndFilesOfOne) {
  TempDir dir;
  writeEightSongs(dir.path() / "one");
  writeEightSongs(dir.path() / "two");
  const RunResult one = runBatch(dir.path() / "one", {});
  const RunResult two = runBatch(dir.path() / "two", {"--jobs", "2"});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.out, one.out);
  EXPECT_EQ(two.err, one.err);
  const auto files = filesBelow(dir.path() / "one");
  EXPECT_EQ(files.size(), 8u * 4u);  // per song: the configuration, its echo and two raw channels
  EXPECT_EQ(filesBelow(dir.path() / "two"), files);
}

TEST(BatchJobs, AFailingSongEndsTheBatchAtItsPlaceInTheListing) {
  TempDir dir;
  for (const char* name : {"one", "four"}) {
    writeEightSongs(dir.path() / name);
    // Song 6 lacks a range key: the batch ends there with the fatal line.
    std::string broken = songConfig(106);
    const std::string note_cap = "note cap; ";
    const auto at = broken.find(note_cap);
    broken.erase(at, broken.find('\n', at) - at + 1);
    writeText(dir.path() / name / "config in b" / "song 6.txt", broken);
  }
  const RunResult one = runBatch(dir.path() / "one", {});
  const RunResult four = runBatch(dir.path() / "four", {"--jobs", "4"});
  ASSERT_EQ(one.status, 2);
  EXPECT_EQ(four.status, 2);
  EXPECT_EQ(four.out, one.out);
  EXPECT_EQ(four.err, one.err);
  EXPECT_NE(one.err.find("Fatal error: exception "), std::string::npos) << one.err;
  // Every song listed before the failing one is made as it is one at a time.
  const auto made_one = filesBelow(dir.path() / "one");
  const auto made_four = filesBelow(dir.path() / "four");
  for (const auto& [path, bytes] : made_one) {
    ASSERT_TRUE(made_four.count(path)) << path;
    EXPECT_EQ(made_four.at(path), bytes) << path;
  }
  EXPECT_TRUE(partialFiles(dir.path()).empty());
}

TEST(BatchJobs, DirWorksInAnotherFolderThanTheProgramsAndItsWorkingFolder) {
  TempDir dir;
  fs::create_directories(dir.path() / "data" / "config in");
  writeText(dir.path() / "data" / "config in" / "song.txt", songConfig(5));
  const RunResult r = runShell(dir.path(), "cd / && " + programCommand({"--dir", (dir.path() / "data").string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "audio" / "song.raw"));
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "config out" / "song.txt"));
}

TEST(BatchShards, FourShardsTogetherMakeEverySongOnceWithTheBytesOfOneRun) {
  TempDir dir;
  writeEightSongs(dir.path() / "whole");
  ASSERT_EQ(runBatch(dir.path() / "whole", {}).status, 0);
  const auto whole = filesBelow(dir.path() / "whole");

  writeEightSongs(dir.path() / "shards");
  std::map<std::string, int> made;  // song file -> times read
  for (int k = 0; k < 4; ++k) {
    const RunResult r = runBatch(dir.path() / "shards", {"--shard", std::to_string(k) + "/4"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : lines(r.out))
      if (line.rfind("reading config file: ", 0) == 0) ++made[line];
  }
  EXPECT_EQ(made.size(), 8u);
  for (const auto& [line, times] : made) EXPECT_EQ(times, 1) << line;
  EXPECT_EQ(filesBelow(dir.path() / "shards"), whole);
}

TEST(BatchShards, SongsWithoutSeedGoToTheShardOfTheSongBeforeThem) {
  TempDir dir;
  const fs::path batch = dir.path() / "b";
  fs::create_directories(batch / "config in");
  // Two seeded songs and four that continue the generator of the song
  // before them in the listing.
  for (const char* name : {"a.txt", "b.txt"}) writeText(batch / "config in" / name, songConfig(name[0]));
  for (const char* name : {"c.txt", "d.txt", "e.txt", "f.txt"}) writeText(batch / "config in" / name, songConfig(-1));
  // The chains, from the listing order a whole run shows: each seeded song
  // (and the first) begins one.
  const std::vector<std::string> order = songsBegun(runBatch(batch, {}).out);
  ASSERT_EQ(order.size(), 6u);
  std::map<std::string, int> chain_of;
  int chains = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || order[k] == "a.txt" || order[k] == "b.txt") ++chains;
    chain_of[order[k]] = chains;
  }
  std::map<int, int> shard_of_chain;
  std::map<std::string, int> times_made;
  for (int k = 0; k < 3; ++k) {
    const RunResult r = runBatch(batch, {"--shard", std::to_string(k) + "/3"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& song : songsBegun(r.out)) {
      ++times_made[song];
      const auto [at, fresh] = shard_of_chain.emplace(chain_of[song], k);
      EXPECT_EQ(at->second, k) << song << " is not in the shard of the song before it";
    }
  }
  EXPECT_EQ(times_made.size(), 6u);
  for (const auto& [song, times] : times_made) EXPECT_EQ(times, 1) << song;
}

TEST(BatchArguments, WrongBatchOptionValuesAreRefusedWithTheirReason) {
  TempDir dir;
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--jobs", "0"}, "--jobs: '0' is not a number of songs from 1 to 256"},
      {{"--jobs", "two"}, "--jobs: 'two' is not a number of songs"},
      {{"--jobs"}, "--jobs needs a value"},
      {{"--shard", "4/4"}, "--shard: '4/4' is not K/N"},
      {{"--shard", "1"}, "--shard: '1' is not K/N"},
      {{"--shard", "-1/2"}, "--shard: '-1/2' is not K/N"},
      {{"--dir", ""}, "--dir needs a folder"},
      {{"--skip-finished=yes"}, ""},
  };
  for (const auto& [args, reason] : cases) {
    const RunResult r = runShell(dir.path(), programCommand(args));
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: cantorix"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace e2e::batch
