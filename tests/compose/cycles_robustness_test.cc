// Insertion batches hold what the queue can give: a huge "addition tries"
// drains the queue instead of asking for memory for every try up front.
#include <gtest/gtest.h>

#include <climits>

#include "compose/compose_fixture.h"
#include "compose/cycles.h"
#include "compose/seeding.h"

namespace compose {
namespace {

using testing::ComposeWorld;

TEST(InsertionBatchTest, HugeAdditionTriesTakeTheWholeQueueAsOneBatch) {
  song::Song song = testing::smallSong();
  song.values.addition_tries = INT_MAX;
  ComposeWorld w(song);
  seed(w.composer, 2);
  ASSERT_FALSE(w.state.note_q.empty());
  const int seeded = w.state.total_note_count;
  // The batch runs the queue dry before it is full, so nothing is inserted.
  EXPECT_NO_THROW(insertNotes(w.composer, 5, 100));
  EXPECT_TRUE(w.state.note_q.empty());
  EXPECT_EQ(w.state.total_note_count, seeded);
}

}  // namespace
}  // namespace compose
