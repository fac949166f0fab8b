/*
 * Tests the weights between touching segments, which are derived from their colour histograms and
 * may be multiplied by contact counts. An adjacency matrix decides which pairs get a weight, and
 * the histogram similarity s sets its size as exp(-(1 - s)^p / q). Helpers build symmetric
 * adjacencies and turn sparse results into ordered maps, so that stored pairs and values can be
 * compared at once. Segments are indexed from 0 here, one below their numbers in a label map.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "features/color_histograms.hpp"
#include "features/spatial_affinity.hpp"
#include "regiongraph/region_adjacency.hpp"

namespace pollendrift {
namespace {

using Values = std::map<std::pair<int, int>, float>;

// Sparse elements come in hash order, so they are sorted into a map by index pair. Stored zeros
// are kept and remain distinct from absent pairs. The matrix must hold floats, as the elements are
// read as such.
Values storedValues(const cv::SparseMat& sparse) {
  Values values;
  for (auto it = sparse.begin(); it != sparse.end(); ++it) {
    values[{it.node()->idx[0], it.node()->idx[1]}] = it.value<float>();
  }
  return values;
}

cv::SparseMat adjacencyOf(int m, const std::vector<std::pair<int, int>>& pairs) {
  const int sizes[] = {m, m};
  cv::SparseMat adjacency(2, sizes, CV_32S);
  for (const auto& [a, b] : pairs) {
    // ref creates a missing element as 0, so a pair listed three times is stored as 3. Both
    // directions are written to keep the matrix symmetric.
    adjacency.ref<int>(a, b) += 1;
    adjacency.ref<int>(b, a) += 1;
  }
  return adjacency;
}

// The driver's formula with p = 4 and q = 0.5: similarity 1 gives 1, similarity 0.5 gives
// exp(-0.0625 / 0.5) = exp(-0.125), and similarity 0 gives exp(-2).
float weight(float similarity) { return std::exp(-std::pow(1.f - similarity, 4.f) / 0.5f); }

TEST(getSpatial_colorHist, WeightsFallWithHistogramDifference) {
  // 0 and 1 equal one-cell histograms, 2 disjoint from them, 3 half overlapping 0, 4 like 0 but
  // touching nobody.
  const std::vector<std::vector<float>> fv = {
      {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}};
  const cv::SparseMat spatial =
      getSpatial_colorHist(fv, adjacencyOf(5, {{0, 1}, {1, 2}, {0, 3}}), 4.f, 0.5f);
  EXPECT_EQ(spatial.type(), CV_32F);
  EXPECT_EQ(spatial.size(0), 5);
  EXPECT_EQ(spatial.size(1), 5);
  const Values values = storedValues(spatial);
  const Values expected = {{{0, 1}, 1.f},
                           {{1, 0}, 1.f},
                           {{1, 2}, std::exp(-2.f)},
                           {{2, 1}, std::exp(-2.f)},
                           {{0, 3}, std::exp(-0.125f)},
                           {{3, 0}, std::exp(-0.125f)}};
  // Comparing whole maps also proves what is absent: 0 and 2 do not touch and have no entry, and
  // segment 4 appears nowhere.
  EXPECT_EQ(values, expected);
}

TEST(getSpatial_colorHist, EmptyAdjacencyGivesEmptyAffinity) {
  const std::vector<std::vector<float>> fv = {{1.f}, {1.f}, {1.f}};
  const cv::SparseMat spatial = getSpatial_colorHist(fv, adjacencyOf(3, {}), 4.f, 0.5f);
  EXPECT_EQ(spatial.size(0), 3);
  EXPECT_EQ(spatial.nzcount(), 0u);
  // The dense copy must have full size even without stored elements, filled with zeros.
  cv::Mat W;
  spatial.copyTo(W);
  EXPECT_EQ(W.size(), cv::Size(3, 3));
  EXPECT_EQ(cv::countNonZero(W), 0);
}

// The shortcut over occupied cells must give exactly the formula over all cells, also where a
// histogram holds NaN (a segment without pixels) or the exponent is not the driver's.
TEST(getSpatial_colorHist, EqualsTheFormulaOverAllCells) {
  std::mt19937 rng(11);
  const int m = 30, dim = 64;
  std::vector<std::vector<float>> fv(m, std::vector<float>(dim, 0.f));
  for (int s = 0; s < m; ++s) {
    const int occupied = 1 + static_cast<int>(rng() % 20);
    // Draws may hit the same cell again and add up there, so the weights sum to about 1 while the
    // number of occupied cells varies.
    for (int n = 0; n < occupied; ++n) fv[s][rng() % dim] += 1.f / occupied;
  }
  // Over all cells, 0 times NaN is still NaN, so a shortcut that skips empty cells could lose it.
  fv[7].assign(dim, std::numeric_limits<float>::quiet_NaN());
  std::vector<std::pair<int, int>> pairs;
  for (int n = 0; n < 120; ++n) {
    const int a = static_cast<int>(rng() % m), b = static_cast<int>(rng() % m);
    // Self pairs are left out; repeated pairs only raise the contact count, which these weights do
    // not use.
    if (a != b) pairs.emplace_back(a, b);
  }
  // Random pairs might miss segment 7, so this one makes sure that a NaN weight is tested.
  pairs.emplace_back(7, 8);
  for (const auto& [p, q] : {std::pair{4.f, 0.5f}, {1.5f, 2.f}}) {
    const Values values = storedValues(getSpatial_colorHist(fv, adjacencyOf(m, pairs), p, q));
    for (const auto& [idx, value] : values) {
      const float temp = 1.f - intersectHist(fv[idx.first], fv[idx.second]);
      const float expected = std::exp(-std::pow(temp, p) / q);
      // NaN equals nothing, itself included, so it needs its own check.
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(value));
      } else {
        EXPECT_EQ(value, expected) << idx.first << "," << idx.second;
        EXPECT_EQ(value, values.at({idx.second, idx.first}));
      }
    }
    // at throws if the pair is missing, so a dropped NaN entry fails too.
    EXPECT_TRUE(std::isnan(values.at({7, 8})));
  }
}

TEST(getSpatial_colorHist, StripesOfTwoColoursGiveTheDisjointWeight) {
  cv::Mat map(6, 8, CV_32S, cv::Scalar(2));
  // Columns 0 to 2 are segment 1 and the rest segment 2, with the same split in the image. Each
  // histogram fills one cell, the two cells differ, and the similarity is 0.
  map.colRange(0, 3).setTo(1);
  cv::Mat image(6, 8, CV_8UC3, cv::Scalar(200, 10, 10));
  image.colRange(0, 3).setTo(cv::Scalar(10, 10, 200));
  const auto fv = getFeatureVectors_colorHist(image, 16, map);
  const Values values =
      storedValues(getSpatial_colorHist(fv, getWeightedAdjacencyMatrix(map), 4.f, 0.5f));
  EXPECT_EQ(values, (Values{{{0, 1}, std::exp(-2.f)}, {{1, 0}, std::exp(-2.f)}}));
  EXPECT_EQ(values.at({0, 1}), weight(0.f));
}

void callQuietly(const std::vector<std::vector<float>>& fv, const cv::SparseMat& adjacency) {
  // EXPECT_EXIT matches only standard error, while the message goes to cout. The redirection
  // happens in the child process and leaves the other tests' output alone.
  std::cout.rdbuf(std::cerr.rdbuf());  // let the death test see the message
  getSpatial_colorHist(fv, adjacency, 4.f, 0.5f);
}

TEST(getSpatial_colorHistDeathTest, FeaturesFromAnotherSegmentationEndWithStatusOne) {
  const std::vector<std::vector<float>> three = {{1.f}, {1.f}, {1.f}};
  const char* message =
      "getSpatial_colorHist: adjacencyMatrix and colorHist features are not coming from the same "
      "segmentation";
  // Three histograms meet adjacencies that are too large, too small and not square; the last is
  // refused even though it stores no pair.
  EXPECT_EXIT(callQuietly(three, adjacencyOf(4, {{0, 1}})), testing::ExitedWithCode(1), message);
  EXPECT_EXIT(callQuietly(three, adjacencyOf(2, {{0, 1}})), testing::ExitedWithCode(1), message);
  const int sizes[] = {3, 5};
  EXPECT_EXIT(callQuietly(three, cv::SparseMat(2, sizes, CV_32S)), testing::ExitedWithCode(1),
              message);
  // Here the sizes agree, so the call gets as far as the check of histogram lengths, 1 against 2.
  EXPECT_EXIT(callQuietly({{1.f}, {1.f, 0.f}}, adjacencyOf(2, {{0, 1}})),
              testing::ExitedWithCode(1),
              "getSpatial_colorHist: colorHist features differ in length");
}

TEST(getSpatialWeighted, MultipliesByContactCounts) {
  const std::vector<std::vector<float>> fv = {{1, 0}, {0.5f, 0.5f}, {0, 1}};
  // Naming the pair 0, 1 three times gives it a contact count of 3, while 1, 2 has 1. Both pairs
  // have similarity 0.5, so the results differ by the count alone.
  cv::SparseMat adjacency = adjacencyOf(3, {{0, 1}, {0, 1}, {0, 1}, {1, 2}});
  const cv::SparseMat spatial = getSpatial_colorHist(fv, adjacency, 4.f, 0.5f);
  const Values weighted = storedValues(getSpatialWeighted(spatial, adjacency));
  const float half = std::exp(-0.125f);
  EXPECT_EQ(weighted,
            (Values{{{0, 1}, 3 * half}, {{1, 0}, 3 * half}, {{1, 2}, half}, {{2, 1}, half}}));

  // Pairs the weights do not store become 0 but stay stored.
  const Values unweighted = storedValues(getSpatialWeighted(spatial, adjacencyOf(3, {{0, 1}})));
  // The pairs stored in the weights decide the layout: two pairs in both directions make 4
  // entries, although the adjacency has only 2.
  EXPECT_EQ(unweighted.size(), 4u);
  EXPECT_EQ(unweighted.at({1, 2}), 0.f);
  EXPECT_EQ(unweighted.at({0, 1}), half);

  testing::internal::CaptureStdout();
  // The weights must be float and the counts integer. Passing either matrix in the other's place
  // returns one without dimensions.
  EXPECT_EQ(getSpatialWeighted(adjacency, adjacency).dims(), 0);
  EXPECT_EQ(getSpatialWeighted(spatial, spatial).dims(), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("getSpatialWeighted: "), std::string::npos);
}

}  // namespace
}  // namespace pollendrift
