#include "app/batch_plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

namespace app {
namespace {

namespace fs = std::filesystem;

// A scratch batch folder, removed at the end of the test.
class BatchFolder : public ::testing::Test {
 protected:
  BatchFolder() {
    std::random_device device;
    root_ = fs::path(::testing::TempDir()) / ("cantorix-plan-" + std::to_string(device()));
    fs::create_directories(root_);
  }
  ~BatchFolder() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void write(const fs::path& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  std::string root() const { return root_.string(); }

  fs::path root_;
};

TEST(ShardHash, IsSixtyFourBitFnv1aOfThePathBytes) {
  // The published FNV-1a test vectors, and a path as the batch hashes it.
  EXPECT_EQ(shardHash(""), 0xcbf29ce484222325u);
  EXPECT_EQ(shardHash("a"), 0xaf63dc4c8601ec8cu);
  EXPECT_EQ(shardHash("foobar"), 0x85944171f73967e8u);
  EXPECT_NE(shardHash("config in/song 1.txt"), shardHash("config in/song 2.txt"));
}

TEST(HasRandomSeedLine, FollowsTheConfigurationReadersRule) {
  const std::pair<const char*, bool> cases[] = {
      {"random seed; 1; 2\n", true},
      {"length (s); 1; 2\nrandom seed; random\n", true},
      {"random seed; 7\r\n", true},
      {"length (s); 1; 2\n", false},
      {"random seed\n", false},           // one piece: ignored by the reader
      {"random seed;\n", false},          // no value after the separator
      {"# random seed; 1\n", false},      // another name
      {"random seeds; 1\n", false},
      {"", false},
  };
  for (const auto& [text, seeded] : cases) EXPECT_EQ(hasRandomSeedLine(text), seeded) << text;
}

TEST_F(BatchFolder, ChainsStartAtSeededSongsAndRunAcrossFolders) {
  // One folder only, so that the listing order is the order of one readdir;
  // the chains are checked against the seeds of the songs in that order.
  const std::set<std::string> seeded = {"b.txt", "d.txt"};
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
    write(fs::path("config in x") / name, seeded.count(name) ? "random seed; 1\n" : "length (s); 1; 2\n");
  write("config in x/notes.cfg", "random seed; 1\n");  // not a configuration file

  const BatchPlan plan = planBatch(root());
  ASSERT_EQ(plan.songs.size(), 5u);
  EXPECT_TRUE(fs::is_directory(root_ / "config out x"));
  EXPECT_TRUE(fs::is_directory(root_ / "audio x"));
  // The first song starts a chain; so does every seeded one; the others
  // join the chain of the song before them.
  int chains = 0;
  for (size_t s = 0; s < plan.songs.size(); ++s) {
    const PlannedSong& song = plan.songs[s];
    const bool starts = s == 0 || seeded.count(song.file_name) > 0;
    chains += starts;
    EXPECT_EQ(song.chain, chains - 1) << song.file_name;
    EXPECT_EQ(song.listed_path, "config in x/" + song.file_name);
  }
  EXPECT_EQ(plan.chains.size(), static_cast<size_t>(chains));
  ASSERT_EQ(plan.steps.size(), 6u);
  EXPECT_EQ(plan.steps[0].text, "opening config directory: config in x");
}

TEST_F(BatchFolder, AnEntryNamedLikeAConfigurationFolderThatIsAFileIsSkippedWithALine) {
  write("config in a/song.txt", "random seed; 1\n");
  write("config in b", "a file, skipped with a line");
  const BatchPlan plan = planBatch(root());
  bool skipped_line = false;
  for (const BatchStep& step : plan.steps)
    skipped_line = skipped_line || (step.kind == BatchStep::Kind::error_line &&
                                    step.text == "skipping \"config in b\": not a directory");
  EXPECT_TRUE(skipped_line);
  EXPECT_EQ(plan.songs.size(), 1u);
}

TEST_F(BatchFolder, ShardsSplitTheChainsWithoutOverlapOrGap) {
  for (int k = 0; k < 40; ++k) write("config in/song " + std::to_string(k) + ".txt", "random seed; 1\n");
  const BatchPlan plan = planBatch(root());
  ASSERT_EQ(plan.chains.size(), 40u);
  for (const int count : {1, 2, 3, 7}) {
    std::multiset<int> seen;
    for (int index = 0; index < count; ++index) {
      BatchOptions options;
      options.shard = {index, count};
      for (const int chain : chosenChains(plan, options)) {
        seen.insert(chain);
        EXPECT_EQ(shardHash(plan.songs[static_cast<size_t>(plan.chains[static_cast<size_t>(chain)][0])].listed_path) %
                      static_cast<unsigned>(count),
                  static_cast<unsigned>(index));
      }
    }
    EXPECT_EQ(seen.size(), 40u) << count;
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 40u) << count;
  }
}

TEST_F(BatchFolder, ASongIsFinishedWhenItsAudioIsNewerThanItsConfiguration) {
  // Seeded, so that each song is a chain of its own.
  write("config in/mono.txt", "random seed; 1\naudio format; raw\n");
  write("config in/stereo.txt", "random seed; 2\naudio format; raw\naudio channels; 2\n");
  write("config in/flac.txt", "random seed; 3\naudio format; flac\n");
  write("config in/none.txt", "random seed; 4\nlength (s); 1; 2\n");
  const BatchPlan plan = planBatch(root());
  std::map<std::string, const PlannedSong*> by_name;
  for (const PlannedSong& song : plan.songs) by_name[song.paths.song_name] = &song;

  for (const auto& [name, song] : by_name) EXPECT_FALSE(songIsFinished(*song)) << name << ": nothing written yet";
  write("audio/mono.raw", "x");
  write("audio/stereo.raw", "x");
  write("audio/flac.raw", "x");  // a raw file is not a finished flac song
  EXPECT_TRUE(songIsFinished(*by_name["mono"]));
  EXPECT_FALSE(songIsFinished(*by_name["stereo"])) << "second channel missing";
  EXPECT_FALSE(songIsFinished(*by_name["flac"]));
  write("audio/stereo2.raw", "x");
  write("audio/flac.flac", "x");
  EXPECT_TRUE(songIsFinished(*by_name["stereo"]));
  EXPECT_TRUE(songIsFinished(*by_name["flac"]));
  EXPECT_FALSE(songIsFinished(*by_name["none"])) << "no audio format: never finished";

  // A configuration edited after its song makes it due again.
  fs::last_write_time(root_ / "config in/mono.txt", fs::last_write_time(root_ / "audio/mono.raw") + std::chrono::seconds(5));
  EXPECT_FALSE(songIsFinished(*by_name["mono"]));

  BatchOptions options;
  options.skip_finished = true;
  std::set<std::string> due;
  for (const int chain : chosenChains(plan, options))
    for (const int s : plan.chains[static_cast<size_t>(chain)]) due.insert(plan.songs[static_cast<size_t>(s)].file_name);
  EXPECT_EQ(due, (std::set<std::string>{"mono.txt", "none.txt"}));
}

}  // namespace
}  // namespace app
