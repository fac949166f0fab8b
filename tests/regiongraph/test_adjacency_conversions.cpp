/*
 * Checks the conversions that start from a sparse graph: distances to similarities, stored
 * elements to an edge list, and pixel edges to a dense matrix between regions, by sum or by mean.
 * The graphs are small enough to follow by hand and are built by sparseGraph. For the region
 * matrices, a label map gives the segment of each node, with nodes counting the pixels row by row
 * and segment s becoming row and column s - 1. Inputs that can't be converted should give an empty
 * result and one printed line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "regiongraph/adjacency_conversions.hpp"

namespace pollendrift {
namespace {

struct Weight {
  int i, j;
  float w;
};

cv::SparseMat sparseGraph(int n, std::initializer_list<Weight> weights) {
  const int sizes[] = {n, n};
  cv::SparseMat graph(2, sizes, CV_32F);
  // ref creates a missing element, so a weight of 0 is stored too. The count of 3 in the first
  // test, which includes such a weight, depends on that.
  for (const Weight& e : weights) graph.ref<float>(e.i, e.j) = e.w;
  return graph;
}

// A plain function pointer accepts only lambdas without captures, so a body has to declare the
// variables it needs itself.
std::string captured(void (*body)()) {
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}

TEST(dadjacency2sadjacency, DistancesBecomeExponentialSimilarities) {
  const cv::SparseMat d = sparseGraph(3, {{0, 1, 0.f}, {1, 2, 1.f}, {2, 0, 4.f}});
  const cv::SparseMat s = dadjacency2sadjacency(d, 1.0);
  EXPECT_EQ(s.nzcount(), 3u);
  EXPECT_EQ(s.value<float>(0, 1), 1.f);
  EXPECT_EQ(s.value<float>(1, 2), static_cast<float>(std::exp(-1.0)));
  // The similarity is exp(-distance / second argument): distance 4 with 2.0 gives exp(-2), and
  // distance 0 gives 1.
  EXPECT_EQ(dadjacency2sadjacency(d, 2.0).value<float>(2, 0), static_cast<float>(std::exp(-2.0)));

  const int sizes[] = {2, 3, 4};
  const cv::SparseMat empty3(3, sizes, CV_32F);
  const cv::SparseMat result = dadjacency2sadjacency(empty3, 1.0);
  EXPECT_EQ(result.dims(), 3);
  EXPECT_EQ(result.size(2), 4);
  EXPECT_EQ(result.type(), CV_32F);
  EXPECT_EQ(result.nzcount(), 0u);
}

TEST(dadjacency2edges, OneEdgePerStoredElement) {
  int edgeLength = -1;
  const std::vector<edge> edges =
      dadjacency2edges(sparseGraph(4, {{0, 3, 0.5f}, {3, 0, 0.5f}, {1, 2, 2.f}}), edgeLength);
  ASSERT_EQ(edgeLength, 3);
  ASSERT_EQ(edges.size(), 3u);
  int found = 0;
  // A sparse matrix is iterated in hash order, so each expected edge sets its own bit instead of
  // being looked up by position. With exactly three edges, 1 + 2 + 4 = 7 means each occurs once.
  for (const edge& e : edges) {
    if (e.a == 0 && e.b == 3 && e.w == 0.5f) found |= 1;
    if (e.a == 3 && e.b == 0 && e.w == 0.5f) found |= 2;
    if (e.a == 1 && e.b == 2 && e.w == 2.f) found |= 4;
  }
  EXPECT_EQ(found, 7);
  EXPECT_TRUE(dadjacency2edges(sparseGraph(2, {}), edgeLength).empty());
  EXPECT_EQ(edgeLength, 0);
  // A value other than 0 beforehand shows that the function resets the length even for a graph
  // without dimensions.
  edgeLength = 5;
  EXPECT_TRUE(dadjacency2edges(cv::SparseMat(), edgeLength).empty());
  EXPECT_EQ(edgeLength, 0);
}

TEST(dadjacency2edges, OtherElementTypesAreRefused) {
  EXPECT_EQ(captured([] {
              const int sizes[] = {2, 2};
              cv::SparseMat doubles(2, sizes, CV_64F);
              doubles.ref<double>(0, 1) = 1;
              int edgeLength = 9;
              EXPECT_TRUE(dadjacency2edges(doubles, edgeLength).empty());
              EXPECT_EQ(edgeLength, 0);
              EXPECT_EQ(dadjacency2sadjacency(doubles, 1.0).dims(), 0);
            }),
            "dadjacency2edges: the graph should be a 2-D CV_32F sparse matrix\n"
            "dadjacency2sadjacency: the graph should be a CV_32F sparse matrix\n");
}

// Pixels of a 1 x 2 map: node 0 in segment 1, node 1 in segment 2.
const cv::Mat twoPixels = (cv::Mat_<int>(1, 2) << 1, 2);

TEST(sadjacency2regionSadjacency, SumsStartFromEpsilon) {
  const cv::SparseMat one = sparseGraph(2, {{0, 1, 0.5f}});
  const cv::Mat answer = sadjacency2regionSadjacency(one, twoPixels, false);
  ASSERT_EQ(answer.size(), cv::Size(2, 2));
  ASSERT_EQ(answer.type(), CV_32F);
  // The sum for a pair of regions starts at 1e-6, so the direction without any edge reads 1e-6 and
  // not 0.
  EXPECT_EQ(answer.at<float>(0, 1), 0.5f + 1e-6f);
  EXPECT_EQ(answer.at<float>(1, 0), 1e-6f);
  EXPECT_EQ(answer.at<float>(0, 0), 0.f);
  EXPECT_EQ(answer.at<float>(1, 1), 0.f);

  const cv::Mat symmetric = sadjacency2regionSadjacency(one, twoPixels, true);
  // Symmetry keeps the smaller of the two directions, here 1e-6 against 0.500001.
  EXPECT_EQ(symmetric.at<float>(0, 1), 1e-6f);
  EXPECT_EQ(symmetric.at<float>(1, 0), 1e-6f);

  // Edges inside one segment only feed the diagonal, which is cleared.
  const cv::Mat map = (cv::Mat_<int>(2, 2) << 1, 1, 2, 3);
  const cv::Mat inner = sadjacency2regionSadjacency(sparseGraph(4, {{0, 1, 7.f}}), map, false);
  // Three segments give 9 cells; without the 3 on the diagonal, 6 keep the starting value and the
  // weight 7 shows up nowhere.
  EXPECT_EQ(cv::countNonZero(inner == 1e-6f), 6);
}

TEST(sadjacency2regionSadjacency_mean, MeansDivideByCountPlusEpsilon) {
  // Both pixels 0 and 2 of a 2 x 2 map lie in segment 1, pixel 1 in segment 2.
  const cv::Mat map = (cv::Mat_<int>(2, 2) << 1, 2, 1, 1);
  const cv::SparseMat two = sparseGraph(4, {{0, 1, 0.2f}, {2, 1, 0.4f}});
  const cv::Mat answer = sadjacency2regionSadjacency_mean(two, map, false);
  ASSERT_EQ(answer.size(), cv::Size(2, 2));
  // The additions follow the order that gives the same float rounding, since the comparison is
  // exact. 0.6 / 2.000001 lies just below 0.3.
  const float expected = (0.2f + 0.4f) / (1e-6f + 1.f + 1.f);
  EXPECT_EQ(answer.at<float>(0, 1), expected);
  EXPECT_LT(answer.at<float>(0, 1), 0.3f);
  EXPECT_GT(answer.at<float>(0, 1), 0.2999f);
  // Without edges the mean is 0 / 1e-6 = 0, unlike the summing variant, which leaves 1e-6.
  EXPECT_EQ(answer.at<float>(1, 0), 0.f);

  const cv::Mat symmetric = sadjacency2regionSadjacency_mean(two, map, true);
  EXPECT_EQ(symmetric.at<float>(0, 1), 0.f);
  EXPECT_EQ(symmetric.at<float>(1, 0), 0.f);
}

TEST(sadjacency2regionSadjacency, SymmetryLeavesNaNPairsAlone) {
  const cv::SparseMat graph = sparseGraph(2, {{0, 1, NAN}, {1, 0, 0.5f}});
  const cv::Mat answer = sadjacency2regionSadjacency(graph, twoPixels, true);
  // Comparisons with NaN are false, so neither direction replaces the other.
  EXPECT_TRUE(std::isnan(answer.at<float>(0, 1)));
  EXPECT_EQ(answer.at<float>(1, 0), 0.5f + 1e-6f);
}

TEST(sadjacency2regionSadjacency, ZeroRegionsAndUnreadableInputs) {
  const cv::SparseMat graph = sparseGraph(4, {{0, 1, 1.f}});
  for (auto collapse : {sadjacency2regionSadjacency, sadjacency2regionSadjacency_mean}) {
    testing::internal::CaptureStdout();
    const cv::Mat zeros = collapse(graph, cv::Mat(2, 2, CV_32S, cv::Scalar(0)), false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "adjacency2regionAdjacency: Zero regions!\n");
    EXPECT_EQ(zeros.rows, 0);
    EXPECT_EQ(zeros.cols, 0);
    EXPECT_EQ(zeros.type(), CV_32F);

    // An edge to pixel 3 of a 2-pixel map, an edge to an unnumbered pixel, a float label map.
    const cv::Mat refusedMaps[] = {twoPixels, (cv::Mat_<int>(2, 2) << 1, 0, 1, 1),
                                   cv::Mat(2, 2, CV_32F, cv::Scalar(1))};
    // graphs[c] is used with refusedMaps[c], so the order of both arrays has to match.
    const cv::SparseMat graphs[] = {sparseGraph(4, {{0, 3, 1.f}}), graph, graph};
    for (int c = 0; c < 3; ++c) {
      testing::internal::CaptureStdout();
      EXPECT_TRUE(collapse(graphs[c], refusedMaps[c], false).empty());
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
      // The name of the mean variant begins with the same text, so this prefix fits the messages
      // of both functions.
      EXPECT_EQ(out.find("sadjacency2regionSadjacency"), 0u) << out;
    }
  }
}

}  // namespace
}  // namespace pollendrift
