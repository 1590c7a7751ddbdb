/*
 * Tests the render thread budget, which lends only as many threads as are still free, and the
 * partial-file name, which puts ".partial." before the file name in the same folder.
 */
#include "output/render_budget.h"

#include <gtest/gtest.h>

#include "output/song_output.h"

namespace output {
namespace {

TEST(RenderThreadBudget, LendsWhatIsFreeAndNeverMore) {
  RenderThreadBudget budget(3);
  EXPECT_EQ(budget.borrow(2), 2);
  EXPECT_EQ(budget.borrow(5), 1);  // only one left
  EXPECT_EQ(budget.borrow(1), 0);
  budget.giveBack(2);
  // After lending 2, then 1, then 0, all three are out; giving back 2 leaves exactly 2 free, so a
  // request for 4 gets 2.
  EXPECT_EQ(budget.borrow(4), 2);
  EXPECT_EQ(budget.borrow(-1), 0);
  EXPECT_EQ(RenderThreadBudget(-2).borrow(1), 0);
}

TEST(PartialPath, SitsInTheSameFolderAndKeepsTheExtensionLast) {
  const std::pair<const char*, const char*> cases[] = {
      {"audio/song 1.flac", "audio/.partial.song 1.flac"},
      {"/data/audio x/a.b.raw", "/data/audio x/.partial.a.b.raw"},
      {"song2.raw", ".partial.song2.raw"},
  };
  for (const auto& [final_path, partial] : cases) EXPECT_EQ(partialPath(final_path), partial);
}

}  // namespace
}  // namespace output
