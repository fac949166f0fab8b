#include <gtest/gtest.h>

#include "segmentation/superpixel_split.hpp"

namespace pollendrift {
namespace {

TEST(splitSegmentGeodesically, CutsAlongTheCostlyEdgeNotHalfway) {
  // One segment of 20 x 20 whose columns 9 and 10 are expensive (an edge between them); the
  // clicks at columns 2 and 12 would meet halfway, at column 7, on a flat cost.
  cv::Mat labels(20, 20, CV_32S, cv::Scalar(1));
  cv::Mat cost(20, 20, CV_32F, cv::Scalar(0));
  cost.colRange(9, 11).setTo(50);
  const std::vector<int> moved =
      splitSegmentGeodesically(labels, 1, 2, cost, {0, 0, 20, 20}, {{2, 10}}, {{12, 10}});
  EXPECT_EQ(moved.size(), 20U * 10U);
  for (int r = 0; r < 20; ++r) {
    for (int c = 0; c < 20; ++c) ASSERT_EQ(labels.at<int>(r, c), c >= 10 ? 2 : 1) << r << "," << c;
  }
  EXPECT_EQ(moved.front(), 10);
  EXPECT_EQ(moved.back(), 20 * 20 - 1);

  cv::Mat flat(20, 20, CV_32S, cv::Scalar(1));
  splitSegmentGeodesically(flat, 1, 2, cv::Mat(20, 20, CV_32F, cv::Scalar(0)), {0, 0, 20, 20},
                           {{2, 10}}, {{12, 10}});
  EXPECT_EQ(flat.at<int>(10, 7), 1);
  EXPECT_EQ(flat.at<int>(10, 8), 2);
}

TEST(splitSegmentGeodesically, StaysInsideTheSegmentAndKeepsTies) {
  // 1 1 1 1 1
  // 3 3 3 3 1   segment 1 bends around segment 3; the path from (0,0) to (0,2) goes round it.
  // 1 1 1 1 1
  cv::Mat labels = (cv::Mat_<int>(3, 5) << 1, 1, 1, 1, 1, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1);
  const cv::Mat before = labels.clone();
  const cv::Mat cost(3, 5, CV_32F, cv::Scalar(0));
  splitSegmentGeodesically(labels, 1, 7, cost, {0, 0, 5, 3}, {{0, 0}}, {{0, 2}});
  // Distances along the bend: the top row is nearer (0, 0), the bottom row nearer (0, 2), and
  // (4, 1) lies as far from both: it stays.
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(labels.at<int>(0, c), 1) << c;
    EXPECT_EQ(labels.at<int>(2, c), 7) << c;
    EXPECT_EQ(labels.at<int>(1, c), c == 4 ? 1 : 3) << c;
  }
  struct Case {
    const char* name;
    int newLabel;
    std::vector<cv::Point> move;
    cv::Mat costMap;
  };
  const std::vector<Case> cases = {
      {"no click to move to", 7, {}, cost},
      {"a click outside the segment", 7, {{1, 1}}, cost},
      {"the same number", 1, {{0, 2}}, cost},
      {"a cost map of another size", 7, {{0, 2}}, cv::Mat(2, 2, CV_32F, cv::Scalar(0))},
  };
  for (const Case& c : cases) {
    cv::Mat copy = before.clone();
    EXPECT_TRUE(
        splitSegmentGeodesically(copy, 1, c.newLabel, c.costMap, {0, 0, 5, 3}, {{0, 0}}, c.move)
            .empty())
        << c.name;
    EXPECT_EQ(cv::countNonZero(copy != before), 0) << c.name;
  }
}

}  // namespace
}  // namespace pollendrift
