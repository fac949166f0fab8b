/*
 * Checks the union-find structure: singletons at the start, union by rank, and the path shortening
 * done by find.
 */
#include <gtest/gtest.h>

#include "segmentation/disjoint_set.hpp"

namespace pollendrift {
namespace {

TEST(universe, StartsWithSingletons) {
  universe u(4);
  EXPECT_EQ(u.num_sets(), 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(u.find(i), i);
    EXPECT_EQ(u.size(i), 1);
    EXPECT_EQ(u.elts[i].rank, 0);
  }
}

TEST(join, EqualRanksMakeTheSecondTheRootAndRaiseItsRank) {
  universe u(4);
  u.join(0, 1);
  EXPECT_EQ(u.find(0), 1);
  EXPECT_EQ(u.elts[1].rank, 1);
  EXPECT_EQ(u.size(1), 2);
  // Unequal ranks: the higher-ranked root stays root, no rank changes.
  u.join(1, 2);
  // With equal ranks 2 would have become the root; rank 1 against rank 0 keeps 1 on top.
  EXPECT_EQ(u.find(2), 1);
  EXPECT_EQ(u.elts[1].rank, 1);
  EXPECT_EQ(u.size(1), 3);
  u.join(3, 1);
  EXPECT_EQ(u.find(3), 1);
  EXPECT_EQ(u.size(1), 4);
  EXPECT_EQ(u.num_sets(), 1);
}

TEST(find, ShortensOnlyTheQueriedLink) {
  universe u(4);
  // Build the chain 0 -> 1 -> 2 -> 3 by hand.
  for (int i = 0; i < 3; i++) u.elts[i].p = i + 1;
  EXPECT_EQ(u.find(0), 3);
  // Only element 0 now points straight at the root; element 1 keeps its parent 2.
  EXPECT_EQ(u.elts[0].p, 3);
  EXPECT_EQ(u.elts[1].p, 2);
  EXPECT_EQ(u.elts[2].p, 3);
}

}  // namespace
}  // namespace pollendrift
