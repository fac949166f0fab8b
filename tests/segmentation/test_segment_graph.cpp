/*
 * Checks the merge rule of segment_graph and the edge sort it relies on. Two sets join when the
 * edge weight is at most the threshold of both, where a threshold is the last merged weight plus c
 * divided by the set size. Edges are taken in ascending order, and the caller's array is left
 * sorted, so several tests inspect that array after the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "segmentation/segment_graph.hpp"

namespace pollendrift {
namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(segment_graph, NoEdgesLeavesSingletons) {
  auto u = segment_graph(5, 0, nullptr, 100.0F);
  EXPECT_EQ(u->num_sets(), 5);
}

// A single vertex has size 1 and so threshold c, and equality still merges. NaN as weight or as c
// makes the comparison false, which keeps the vertices apart.
TEST(segment_graph, TwoVerticesMergeExactlyWhenWeightAtMostC) {
  struct Case {
    float w, c;
    int sets;
  } cases[] = {{3.0F, 3.0F, 1},  {3.0F, 2.9F, 2},  {0.0F, 0.0F, 1}, {0.5F, 0.0F, 2},
               {-1.0F, 0.0F, 1}, {NaN, 100.0F, 2}, {1.0F, NaN, 2}};
  for (const Case& k : cases) {
    edge e{k.w, 0, 1};
    auto u = segment_graph(2, 1, &e, k.c);
    EXPECT_EQ(u->num_sets(), k.sets) << "w " << k.w << " c " << k.c;
  }
}

TEST(segment_graph, ThresholdIsLastWeightPlusCOverSize) {
  // c = 4: 0-1 merges at 1 (threshold 1 + 4/2 = 3), 1-2 at 3 (3 <= 3; threshold 3 + 4/3), and
  // 2-3 at 3.5 (<= 4.33 and <= 4): one set.
  std::vector<edge> edges = {{3.5F, 2, 3}, {1.0F, 0, 1}, {3.0F, 1, 2}};
  auto four = segment_graph(4, 3, edges.data(), 4.0F);
  EXPECT_EQ(four->num_sets(), 1);
  // The first call reordered its array, so the second run gets a fresh one in the same unsorted
  // order.
  std::vector<edge> again = {{3.5F, 2, 3}, {1.0F, 0, 1}, {3.0F, 1, 2}};
  auto three = segment_graph(4, 3, again.data(), 3.0F);
  // c = 3: 0-1 merges (threshold 1 + 3/2 = 2.5); 1-2 at 3 > 2.5 and 2-3 at 3.5 > 3 do not.
  EXPECT_EQ(three->num_sets(), 3);
  EXPECT_EQ(three->find(0), three->find(1));
}

TEST(segment_graph, SortsTheCallersArrayAsAStableSortWould) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> level(-20, 20), vertex(0, 99);
  for (int round = 0; round < 20; round++) {
    // Few distinct weights, so that ties are everywhere; negative weights included.
    std::vector<edge> edges(1000 + round * 37);
    // Multiples of 0.25 are exact in binary, so equal levels give exactly equal weights. There are
    // 41 of them for at least 1000 edges.
    for (edge& e : edges) e = edge{level(rng) * 0.25F, vertex(rng), vertex(rng)};
    std::vector<edge> expected = edges;
    std::stable_sort(expected.begin(), expected.end());
    segment_graph(100, static_cast<int>(edges.size()), edges.data(), 1.0F);
    for (size_t i = 0; i < edges.size(); i++) {
      ASSERT_EQ(edges[i].w, expected[i].w) << i;
      // Tied weights look alike, so only the vertices show whether ties kept their input order.
      ASSERT_EQ(edges[i].a, expected[i].a) << i;
      ASSERT_EQ(edges[i].b, expected[i].b) << i;
    }
  }
}

// With c = 10, weight 1 joins 3-4 and sets the threshold to 1 + 10/2 = 6, so weight 2 joins vertex
// 2. Infinity exceeds every threshold. The NaN with its sign flipped must also go last, not ahead
// of the negative numbers.
TEST(segment_graph, NaNWeightsGoLastAndNeverMerge) {
  std::vector<edge> edges = {{NaN, 0, 1},
                             {2.0F, 2, 3},
                             {-NaN, 1, 2},
                             {1.0F, 3, 4},
                             {std::numeric_limits<float>::infinity(), 0, 4}};
  auto u = segment_graph(5, 5, edges.data(), 10.0F);
  EXPECT_EQ(edges[0].w, 1.0F);
  EXPECT_EQ(edges[1].w, 2.0F);
  EXPECT_TRUE(std::isinf(edges[2].w));
  EXPECT_TRUE(std::isnan(edges[3].w));
  EXPECT_TRUE(std::isnan(edges[4].w));
  EXPECT_EQ(u->num_sets(), 3);  // {2,3,4}, {0}, {1}
  EXPECT_NE(u->find(0), u->find(1));
  EXPECT_NE(u->find(1), u->find(2));
}

TEST(sort_edges, HandlesExtremeFloatsInOrder) {
  const float values[] = {std::numeric_limits<float>::max(),
                          -std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::denorm_min(),
                          -std::numeric_limits<float>::denorm_min(),
                          0.0F,
                          -0.0F,
                          -std::numeric_limits<float>::infinity(),
                          1e-30F,
                          65536.0F,
                          65535.99F};
  std::vector<edge> edges;
  for (float v : values) edges.push_back(edge{v, 0, 0});
  sort_edges(edges.data(), static_cast<int>(edges.size()));
  // The two zeros compare equal, so either order of them passes. 65535.99F stays below 65536 as a
  // float, because neighbouring floats there lie 1/256 apart.
  for (size_t i = 1; i < edges.size(); i++) EXPECT_LE(edges[i - 1].w, edges[i].w) << i;
}

}  // namespace
}  // namespace pollendrift
