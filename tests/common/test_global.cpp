#include "common/global.hpp"

#include <gtest/gtest.h>

namespace pollendrift {
namespace {

TEST(matrixMaxValue, FindsLargestAndFallsBackToStartValue) {
  cv::Mat m = (cv::Mat_<int>(2, 3) << 4, -7, 9, 0, 2, 3);
  EXPECT_EQ(matrixMaxValue<int>(m), 9);
  EXPECT_EQ(matrixMaxValue<int>(cv::Mat()), -100000);
  cv::Mat low = (cv::Mat_<float>(1, 2) << -200000.f, -300000.f);
  EXPECT_EQ(matrixMaxValue<float>(low), -100000.f);
}

TEST(YXLocationToIndex, RoundTripsInsideThePatchBorder) {
  const int height = 7, width = 9, r = 2;
  long expected = 0;
  for (int y = r; y < height - r; ++y) {
    for (int x = r; x < width - r; ++x, ++expected) {
      long index = -1;
      YXLocationToIndex(index, y, x, height, width, r);
      EXPECT_EQ(index, expected);
      int Y = -1, X = -1;
      indexToYXLocation(Y, X, index, height, width, r);
      EXPECT_EQ(Y, y);
      EXPECT_EQ(X, x);
    }
  }
}

TEST(YXLocationToIndex, SwappedRolesGiveColumnMajorIndex) {
  long index = 0;
  YXLocationToIndex(index, /*X as Y*/ 2, /*Y as X*/ 1, /*width*/ 3, /*height*/ 2, 0);
  EXPECT_EQ(index, 2 * 2 + 1);
}

}  // namespace
}  // namespace pollendrift
