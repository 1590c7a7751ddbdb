/*
 * Exercises Tree, a map from int keys to values: iteration in ascending key order whatever the
 * insertion order, add replacing the value of an existing key, remove of an absent key doing
 * nothing, find throwing NotFound where findPtr gives null, and copies that later changes to the
 * original leave untouched.
 */
#include "library/tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace library {
namespace {

std::vector<int> keys(const Tree<std::string>& t) {
  std::vector<int> out;
  for (const auto& [k, v] : t) out.push_back(k);
  return out;
}

TEST(Tree, VisitsKeysInAscendingOrder) {
  Tree<std::string> t;
  t.add(2005, "c");
  t.add(7, "a");
  t.add(1003, "b");
  t.add(-4, "n");
  EXPECT_EQ(keys(t), (std::vector<int>{-4, 7, 1003, 2005}));
  EXPECT_EQ(t.cardinal(), 4);
}

TEST(Tree, AddReplacesAndRemoveIgnoresAbsentKeys) {
  Tree<std::string> t;
  t.add(1, "old");
  t.add(1, "new");
  EXPECT_EQ(t.find(1), "new");
  EXPECT_EQ(t.cardinal(), 1);
  t.remove(99);
  EXPECT_EQ(t.cardinal(), 1);
  t.remove(1);
  EXPECT_TRUE(t.empty());
  EXPECT_FALSE(t.mem(1));
}

TEST(Tree, FindOfAnAbsentKeyFails) {
  Tree<int> t;
  t.add(3, 30);
  EXPECT_EQ(t.find(3), 30);
  EXPECT_EQ(t.findPtr(4), nullptr);
  EXPECT_THROW(t.find(4), NotFound);
}

TEST(Tree, ACopyIsASnapshot) {
  Tree<int> t;
  t.add(1, 10);
  const Tree<int> snapshot = t;
  t.add(2, 20);
  t.remove(1);
  EXPECT_EQ(snapshot.cardinal(), 1);
  EXPECT_EQ(snapshot.find(1), 10);
}

}  // namespace
}  // namespace library
