/*
 * Checks how presegmentImage groups the nodes of a sparse distance matrix and numbers the groups
 * from 1 in order of first appearance. distanceGraph builds the small matrices, which go through a
 * table of ties and limits, a chain, and graphs that must be refused. Because expected vectors
 * hold final numbers, one comparison covers both grouping and numbering.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "segmentation/presegmentation.hpp"

namespace pollendrift {
namespace {

struct Distance {
  int i, j;
  float d;
};

// Entries are stored in one direction only, so a symmetric distance has to be listed twice. A pair
// that is left out counts as not stored, not as distance 0.
cv::SparseMat distanceGraph(int n, std::initializer_list<Distance> distances) {
  const int sizes[] = {n, n};
  cv::SparseMat graph(2, sizes, CV_32F);
  for (const Distance& e : distances) graph.ref<float>(e.i, e.j) = e.d;
  return graph;
}

struct PresegmentCase {
  const char* name;
  cv::SparseMat graph;
  float thresh;
  std::vector<int> expected;
};

// Row 1 holding distances 1 and 5 joins only node 0 at threshold 0, giving 1, 1, 2. At threshold 5
// the second entry links as well, since the limit is inclusive.
TEST(presegmentImage, TiesNearestAndNearNeighbours) {
  // A float holds this value and its double exactly, so the "exactly veryBig" case really tests
  // equality.
  const float veryBig = 10000000.f;
  const PresegmentCase cases[] = {
      {"nothing stored", distanceGraph(3, {}), 0.f, {1, 2, 3}},
      {"mutual nearest and a lone neighbour",
       distanceGraph(3, {{0, 1, 1}, {1, 0, 1}, {1, 2, 5}, {2, 1, 5}}),
       0.f,
       {1, 1, 1}},
      {"row 2 stores nothing", distanceGraph(3, {{0, 1, 1}, {1, 0, 1}, {1, 2, 5}}), 0.f, {1, 1, 2}},
      {"threshold reaches the far neighbour",
       distanceGraph(3, {{0, 1, 1}, {1, 0, 1}, {1, 2, 5}}),
       5.f,
       {1, 1, 1}},
      {"ties keep both columns",
       distanceGraph(4, {{0, 1, 2}, {0, 2, 2}, {0, 3, 7}}),
       0.f,
       {1, 1, 1, 2}},
      {"exactly veryBig is a nearest distance",
       distanceGraph(3, {{2, 0, veryBig}}),
       0.f,
       {1, 2, 1}},
      {"above veryBig is not", distanceGraph(3, {{2, 0, 2 * veryBig}}), 0.f, {1, 2, 3}},
      {"above veryBig within the threshold",
       distanceGraph(3, {{2, 0, 2 * veryBig}}),
       3 * veryBig,
       {1, 2, 1}},
      {"NaN is never nearest", distanceGraph(2, {{0, 1, NAN}}), 0.f, {1, 2}},
  };
  for (const PresegmentCase& c : cases) {
    EXPECT_EQ(presegmentImage(c.graph, c.thresh), c.expected) << c.name;
  }
}

TEST(presegmentImage, ChainGroupsEveryNodeWithItsNearestNeighbour) {
  // Distances 1, 9, 1 along a path of four nodes: two pairs, linked only by the threshold.
  const cv::SparseMat path =
      distanceGraph(4, {{0, 1, 1}, {1, 0, 1}, {1, 2, 9}, {2, 1, 9}, {2, 3, 1}, {3, 2, 1}});
  EXPECT_EQ(presegmentImage(path, 0.f), (std::vector<int>{1, 1, 2, 2}));
  EXPECT_EQ(presegmentImage(path, 9.f), (std::vector<int>{1, 1, 1, 1}));
}

TEST(presegmentImage, RefusesGraphsItCannotIndex) {
  const int sizes3[] = {2, 2, 2};
  cv::SparseMat threeD(3, sizes3, CV_32F);
  const int sizes[] = {2, 2};
  cv::SparseMat doubles(2, sizes, CV_64F);
  doubles.ref<double>(0, 1) = 1;
  const int wide[] = {2, 5};
  cv::SparseMat outside(2, wide, CV_32F);
  // Column 4 names a node that a graph of 2 rows does not have.
  outside.ref<float>(0, 4) = 1;
  for (const cv::SparseMat* graph : {&threeD, &doubles, &outside}) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(presegmentImage(*graph, 0.f).empty());
    const std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(out.rfind("presegmentImage: ", 0), 0u) << out;
  }
  EXPECT_TRUE(presegmentImage(cv::SparseMat(), 0.f).empty());
}

}  // namespace
}  // namespace pollendrift
