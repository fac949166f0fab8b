/*
 * Checks how a label map becomes a sparse matrix of contact counts between segments, and how
 * boundary pixels are listed for the whole map or for one pair of segments. The contact counts are
 * read back into an ordered map and compared with hand-made pairs or with a plain scan that serves
 * as reference. Striped maps keep the expected results simple, as their only boundary lies between
 * columns k - 1 and k. Labels count from 1 in the maps and from 0 in the matrix.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "regiongraph/region_adjacency.hpp"

namespace pollendrift {
namespace {

using Pairs = std::map<std::pair<int, int>, int>;

// Copies the elements into an ordered map, so that comparisons don't depend on the hash order of
// the sparse matrix. Values are read as int, which fits CV_32S only.
Pairs storedElements(const cv::SparseMat& sparse) {
  Pairs pairs;
  for (auto it = sparse.begin(); it != sparse.end(); ++it) {
    const cv::SparseMat::Node* node = it.node();
    pairs[{node->idx[0], node->idx[1]}] = it.value<int>();
  }
  return pairs;
}

// Two vertical stripes: segment 1 in columns 0..k-1, segment 2 in columns k..cols-1.
cv::Mat stripes(int rows, int cols, int k) {
  cv::Mat map(rows, cols, CV_32S, cv::Scalar(2));
  // colRange is a view on the same pixels, so setTo writes into map itself.
  map.colRange(0, k).setTo(1);
  return map;
}

// The scan written the plain way, as the reference for the fast one.
Pairs referenceAdjacency(const cv::Mat& map) {
  Pairs pairs;
  // The last row and the last column are never scanned themselves and count only as neighbours. A
  // map with one row or one column therefore yields nothing.
  for (int i = 0; i + 1 < map.rows; ++i) {
    for (int j = 0; j + 1 < map.cols; ++j) {
      const int sv = map.at<int>(i, j);
      const int candidates[] = {map.at<int>(i, j + 1), map.at<int>(i + 1, j),
                                map.at<int>(i + 1, j + 1)};
      // Neighbours are tried in the order right, below, lower right, and the break after the first
      // different one limits each pixel to one contact.
      for (const int dv : candidates) {
        if (dv != sv) {
          // Each contact is entered in both directions, which keeps the counts symmetric.
          ++pairs[{sv - 1, dv - 1}];
          ++pairs[{dv - 1, sv - 1}];
          break;
        }
      }
    }
  }
  return pairs;
}

TEST(getWeightedAdjacencyMatrix, TwoByTwoMapLinksOnlyTheFirstPair) {
  cv::Mat map = (cv::Mat_<int>(2, 2) << 1, 2, 3, 4);
  cv::SparseMat adjacency = getWeightedAdjacencyMatrix(map);
  ASSERT_EQ(adjacency.dims(), 2);
  EXPECT_EQ(adjacency.size(0), 4);
  EXPECT_EQ(adjacency.size(1), 4);
  EXPECT_EQ(adjacency.type(), CV_32S);
  // Only pixel (0, 0) is scanned, and its right neighbour 2 already differs. Segments 3 and 4 get
  // rows and columns but no elements.
  EXPECT_EQ(storedElements(adjacency), (Pairs{{{0, 1}, 1}, {{1, 0}, 1}}));
}

TEST(getWeightedAdjacencyMatrix, StripesCountOneContactPerRowButTheLast) {
  struct Case {
    int rows, cols, k;
  };
  for (const Case c : {Case{1, 2, 1}, Case{2, 2, 1}, Case{5, 7, 1}, Case{5, 7, 3}, Case{6, 7, 6}}) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " k=" << c.k);
    // In each scanned row only the pixel in column k - 1 has a different neighbour, so 5 rows give
    // 4 contacts. One row gives 0, and then no element at all may be stored.
    const int expected = c.rows - 1;
    Pairs want;
    if (expected > 0) want = {{{0, 1}, expected}, {{1, 0}, expected}};
    EXPECT_EQ(storedElements(getWeightedAdjacencyMatrix(stripes(c.rows, c.cols, c.k))), want);
  }
}

TEST(getWeightedAdjacencyMatrix, DegenerateMapsStoreNothing) {
  cv::SparseMat single = getWeightedAdjacencyMatrix(cv::Mat(4, 5, CV_32S, cv::Scalar(1)));
  EXPECT_EQ(single.size(0), 1);
  EXPECT_EQ(single.nzcount(), 0u);
  cv::Mat oneRow = (cv::Mat_<int>(1, 4) << 1, 2, 3, 4);
  EXPECT_EQ(getWeightedAdjacencyMatrix(oneRow).nzcount(), 0u);
  EXPECT_EQ(getWeightedAdjacencyMatrix(cv::Mat(oneRow.t())).nzcount(), 0u);
}

TEST(getWeightedAdjacencyMatrix, OnlyTheFirstDifferingNeighbourCounts) {
  // Pixel (0,0) sees 2 on the right and 3 below: only 2 counts. The lower-left diagonal is never
  // looked at, so 2 and 3, which meet only that way, stay unlinked.
  cv::Mat map = (cv::Mat_<int>(2, 2) << 1, 2, 3, 3);
  EXPECT_EQ(storedElements(getWeightedAdjacencyMatrix(map)), (Pairs{{{0, 1}, 1}, {{1, 0}, 1}}));
  // Lower-right diagonal: 1 meets 2 only corner to corner and still counts.
  cv::Mat diagonal = (cv::Mat_<int>(2, 2) << 1, 1, 1, 2);
  EXPECT_EQ(storedElements(getWeightedAdjacencyMatrix(diagonal)),
            (Pairs{{{0, 1}, 1}, {{1, 0}, 1}}));
}

TEST(getWeightedAdjacencyMatrix, MatchesThePlainScanOnRandomMaps) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 20; ++trial) {
    const int rows = 1 + static_cast<int>(rng() % 30), cols = 1 + static_cast<int>(rng() % 30);
    const int m = 1 + static_cast<int>(rng() % 12);
    cv::Mat map(rows, cols, CV_32S);
    // Blocky maps (long runs along rows) and noise, both with every number 1..m present at the
    // start so that the size is m.
    const bool blocky = trial % 2 == 0;
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < cols; ++j) {
        // Blocks are 3 rows high and 4 columns wide, and the remainder keeps labels in 1..m. With
        // m = 12, pixel (7, 9) gives 1 + (2 * 5 + 2) % 12 = 1.
        map.at<int>(i, j) = blocky ? 1 + (i / 3 * 5 + j / 4) % m : 1 + static_cast<int>(rng() % m);
      }
    }
    // The largest label sets the matrix size, so one pixel with m is enough to make it m by m.
    map.at<int>(0, 0) = m;
    cv::SparseMat adjacency = getWeightedAdjacencyMatrix(map);
    EXPECT_EQ(adjacency.size(0), m);
    const Pairs pairs = storedElements(adjacency);
    EXPECT_EQ(pairs, referenceAdjacency(map));
    for (const auto& [idx, count] : pairs) {
      EXPECT_NE(idx.first, idx.second);
      EXPECT_GE(count, 1);
    }
  }
}

TEST(getWeightedAdjacencyMatrix, RejectsMapsItCannotIndex) {
  testing::internal::CaptureStdout();
  // A matrix with 0 dimensions marks a refusal, in contrast to the 1 by 1 matrix without elements
  // for a map of one segment.
  EXPECT_EQ(getWeightedAdjacencyMatrix(cv::Mat(2, 2, CV_32S, cv::Scalar(0))).dims(), 0);
  EXPECT_EQ(getWeightedAdjacencyMatrix(cv::Mat(2, 2, CV_8U, cv::Scalar(1))).dims(), 0);
  EXPECT_EQ(getWeightedAdjacencyMatrix(cv::Mat(0, 0, CV_32S)).dims(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("getWeightedAdjacencyMatrix: segment numbers should be 1 or more"),
            std::string::npos);
  EXPECT_NE(out.find("getWeightedAdjacencyMatrix: the label map should be a single-channel"),
            std::string::npos);
}

TEST(getContours, StripesGiveBothBoundaryColumnsRowByRow) {
  const int rows = 5, cols = 7, k = 3;
  PixelList expected;
  // Rows 0 and 4 belong to the frame, which leaves rows 1 to 3. Each lists both sides of the
  // boundary, left pixel first, so the order of the list is checked too.
  for (int i = 1; i <= rows - 2; ++i) {
    expected.emplace_back(i, k - 1);
    expected.emplace_back(i, k);
  }
  EXPECT_EQ(getContours(stripes(rows, cols, k)), expected);
}

TEST(getContours, FrameIsNeverListed) {
  EXPECT_TRUE(getContours(cv::Mat(4, 4, CV_32S, cv::Scalar(3))).empty());
  cv::Mat oneRow = (cv::Mat_<int>(1, 3) << 1, 2, 3);
  EXPECT_TRUE(getContours(oneRow).empty());
  EXPECT_TRUE(getContours(cv::Mat(oneRow.t())).empty());
  // 3 x 3: only the centre can appear, and it does when any neighbour differs (even a corner).
  cv::Mat map = (cv::Mat_<int>(3, 3) << 1, 1, 1, 1, 1, 1, 1, 1, 9);
  EXPECT_EQ(getContours(map), (PixelList{{1, 1}}));
  cv::Mat twoByTwo = (cv::Mat_<int>(2, 2) << 1, 2, 3, 4);
  EXPECT_TRUE(getContours(twoByTwo).empty());
}

TEST(getContourBetweenTwoRegions, StripesGiveOnlyTheFirstSegmentsColumn) {
  const int rows = 5, cols = 7, k = 3;
  const cv::Mat map = stripes(rows, cols, k);
  PixelList expected;
  // Only pixels of the first segment are listed, so column k is missing here although getContours
  // lists it.
  for (int i = 1; i <= rows - 2; ++i) expected.emplace_back(i, k - 1);
  EXPECT_EQ(getContourBetweenTwoRegions(map, 1, 2), expected);

  // The centre is part of the block: rg1 == rg2 lists every interior pixel of rg1.
  PixelList interior;
  // Column 0 is frame, so segment 1 keeps columns 1 and 2 in three rows, 6 pixels in all.
  for (int i = 1; i <= rows - 2; ++i) {
    for (int j = 1; j <= k - 1; ++j) interior.emplace_back(i, j);
  }
  EXPECT_EQ(getContourBetweenTwoRegions(map, 1, 1), interior);
  EXPECT_TRUE(getContourBetweenTwoRegions(map, 1, 5).empty());
}

TEST(getContourBetweenTwoRegions, ThreeByThreeListsAtMostTheCentre) {
  cv::Mat map = (cv::Mat_<int>(3, 3) << 2, 1, 1, 1, 1, 1, 1, 1, 1);
  EXPECT_EQ(getContourBetweenTwoRegions(map, 1, 2), (PixelList{{1, 1}}));
  // The only pixel of segment 2 is a corner of the frame, so it can't be listed itself, though it
  // makes the centre a contour pixel of segment 1 above.
  EXPECT_TRUE(getContourBetweenTwoRegions(map, 2, 1).empty());
}

}  // namespace
}  // namespace pollendrift
