// Files written whole or not at all, also when several writers (threads of
// one batch, processes of a sharded batch) write the same file at once.
#include "output/atomic_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "library/errors.h"
#include "output/output_test_support.h"
#include "platform/platform.h"

namespace output {
namespace {

using testing_support::partialFilesIn;
using testing_support::ScratchDir;

// The second, longer write must replace the first entirely, and the folder must hold no leftover
// partial file afterwards.
TEST(AtomicFile, WritesTheWholeFileAndLeavesNoTemporaryOne) {
  const ScratchDir dir;
  writeFileAtomically(dir / "index.html", "first");
  writeFileAtomically(dir / "index.html", "second, longer");
  EXPECT_EQ(platform::readFile(dir / "index.html"), "second, longer");
  EXPECT_EQ(partialFilesIn(dir.path()), std::vector<std::string>{});
}

TEST(AtomicFile, EachWriteHasItsOwnTemporaryNameInTheSameFolder) {
  const std::string path = platform::join("audio", "index.html");
  const std::string first = partialName(path);
  const std::string second = partialName(path);
  EXPECT_NE(first, second);
  // Each temporary name starts with the path, .part. and the process id, so names from different
  // processes differ; whatever follows that prefix differs between calls within one process.
  const std::string own = path + ".part." + std::to_string(platform::processId()) + ".";
  EXPECT_EQ(first.rfind(own, 0), 0u) << first;
  EXPECT_EQ(second.rfind(own, 0), 0u) << second;
}

TEST(AtomicFile, WritersOfOneFileAtOnceAllSucceedAndOneOfThemIsReadWhole) {
  const ScratchDir dir;
  const std::string path = dir / "index.html";
  constexpr int writers = 8;
  std::vector<std::string> pages;
  // Each writer's page has its own letter and its own length, 20000 + 1000 * w bytes, so a file
  // mixing two writes matches none of them.
  for (int w = 0; w < writers; ++w) pages.push_back(std::string(20000 + 1000 * w, static_cast<char>('a' + w)));
  std::atomic<int> failures{0};
  // All threads spin until go is set, so their writes overlap as much as possible.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < 20; ++round) {
        try {
          writeFileAtomically(path, pages[static_cast<size_t>(w)]);
        } catch (const library::SysError&) {
          ++failures;
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  // Every write must succeed, even while others replace the same name.
  EXPECT_EQ(failures.load(), 0);
  const std::string page = platform::readFile(path);
  bool whole = false;
  for (const std::string& written : pages) whole = whole || page == written;
  EXPECT_TRUE(whole) << "the file holds " << page.size() << " bytes of no single write";
  EXPECT_EQ(partialFilesIn(dir.path()), std::vector<std::string>{});
}

TEST(AtomicFile, AFileThatCannotTakeItsNameFailsAndLeavesNoTemporaryOne) {
  const ScratchDir dir;
  // A folder at the target makes the final rename fail: the write must throw SysError and still
  // remove its temporary file.
  platform::makeDirectory(dir / "index.html");  // a folder in the page's place
  EXPECT_THROW(writeFileAtomically(dir / "index.html", "page"), library::SysError);
  EXPECT_EQ(partialFilesIn(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace output
