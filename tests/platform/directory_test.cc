// Output folders of a batch: several processes (shards, a job array) make
// the same folders at the same moment, and none of them may fail for it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "library/errors.h"
#include "output/output_test_support.h"
#include "platform/platform.h"

namespace platform {
namespace {

using output::testing_support::ScratchDir;

TEST(EnsureDirectory, MakesAMissingFolderAndLeavesAnExistingOneAsItIs) {
  const ScratchDir dir;
  const std::string folder = dir / "config out 2";
  ensureDirectory(folder);
  EXPECT_TRUE(isDirectory(folder));
  const std::string inside = join(folder, "song.txt");
  writeBinaryFile(inside, "kept", 4);
  ensureDirectory(folder);
  EXPECT_EQ(readFile(inside), "kept");
  // makeDirectory keeps refusing a folder that is there.
  EXPECT_THROW(makeDirectory(folder), library::SysError);
}

TEST(EnsureDirectory, LeavesAFileInTheFoldersPlaceAndRefusesAMissingParent) {
  const ScratchDir dir;
  const std::string file = dir / "audio";
  writeBinaryFile(file, "x", 1);
  ensureDirectory(file);
  EXPECT_FALSE(isDirectory(file));
  EXPECT_EQ(readFile(file), "x");
  EXPECT_THROW(ensureDirectory(join(dir / "missing", "audio")), library::SysError);
}

TEST(EnsureDirectory, ManyMakersOfOneFolderAtOnceAllSucceed) {
  for (int round = 0; round < 20; ++round) {
    const ScratchDir dir;
    const std::string folder = dir / "audio 2";
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> makers;
    for (int t = 0; t < 8; ++t) {
      makers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        try {
          ensureDirectory(folder);
        } catch (const library::SysError&) {
          ++failures;
        }
      });
    }
    go = true;
    for (std::thread& maker : makers) maker.join();
    EXPECT_EQ(failures.load(), 0) << "round " << round;
    EXPECT_TRUE(isDirectory(folder));
  }
}

}  // namespace
}  // namespace platform
