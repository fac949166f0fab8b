#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "segmentation/label_maps.hpp"

namespace pollendrift {
namespace {

TEST(sortSegmentNumbers, RenumbersInRasterOrderOfFirstAppearance) {
  cv::Mat map = (cv::Mat_<int>(2, 2) << 5, 5, 3, 5);
  EXPECT_EQ(sortSegmentNumbers(map), 2);
  EXPECT_EQ(cv::countNonZero(map != (cv::Mat_<int>(2, 2) << 1, 1, 2, 1)), 0);

  cv::Mat negatives = (cv::Mat_<int>(1, 3) << 0, -4, 0);
  EXPECT_EQ(sortSegmentNumbers(negatives), 2);
  EXPECT_EQ(cv::countNonZero(negatives != (cv::Mat_<int>(1, 3) << 1, 2, 1)), 0);

  cv::Mat empty(0, 0, CV_32S);
  EXPECT_EQ(sortSegmentNumbers(empty), 0);
}

TEST(universe2segmentation, NumbersSingletonsRowMajorOrColumnMajor) {
  universe u(6);
  cv::Mat rowMajor = universe2segmentation(&u, 2, 3, false);
  EXPECT_EQ(cv::countNonZero(rowMajor != (cv::Mat_<int>(2, 3) << 1, 2, 3, 4, 5, 6)), 0);
  // Column-major: pixel (X, Y) reads element X*2 + Y, so the first row meets 0, 2, 4.
  u.join(u.find(1), u.find(0));  // pixels (0,0) and (0,1) share a set
  cv::Mat colMajor = universe2segmentation(&u, 2, 3, true);
  EXPECT_EQ(cv::countNonZero(colMajor != (cv::Mat_<int>(2, 3) << 1, 2, 3, 1, 4, 5)), 0);
  EXPECT_TRUE(universe2segmentation(&u, 0).empty());
  EXPECT_EQ(universe2segmentation(&u, 3), (std::vector<int>{1, 1, 2}));
}

TEST(parents2segmentation, EachTreeBecomesOneSegment) {
  std::vector<int> own(6);
  std::iota(own.begin(), own.end(), 0);
  cv::Mat singletons = parents2segmentation(own.data(), 2, 3);
  EXPECT_EQ(cv::countNonZero(singletons != (cv::Mat_<int>(2, 3) << 1, 2, 3, 4, 5, 6)), 0);
  std::vector<int> zero(6, 0);
  cv::Mat one = parents2segmentation(zero.data(), 2, 3);
  EXPECT_EQ(cv::countNonZero(one != 1), 0);
}

}  // namespace
}  // namespace pollendrift

namespace pollendrift {
namespace {

// Wide value ranges take another path than compact ones; both must number alike.
TEST(sortSegmentNumbers, SparseAndCompactValueRangesNumberAlike) {
  cv::Mat compact = (cv::Mat_<int>(2, 4) << 7, 7, 3, 9, 3, 3, 8, 7);
  cv::Mat wide = compact.clone();
  wide.setTo(2000000000, wide == 9);
  wide.setTo(-2000000000, wide == 8);
  EXPECT_EQ(sortSegmentNumbers(compact), 4);
  EXPECT_EQ(sortSegmentNumbers(wide), 4);
  cv::Mat expected = (cv::Mat_<int>(2, 4) << 1, 1, 2, 3, 2, 2, 4, 1);
  EXPECT_EQ(cv::countNonZero(compact != expected), 0);
  EXPECT_EQ(cv::countNonZero(wide != expected), 0);
}

}  // namespace
}  // namespace pollendrift
