/*
 * Pins down the generators that make small label maps and noisy images for segmentation tests.
 * Label maps are compared with matrices written by hand, with odd sizes showing where the halves
 * split. The random images are reproduced by seeding std::rand, drawing the expected values, then
 * seeding again before the generator runs, so both the formula and the order of draws are fixed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "segmentation/synthetic_inputs.hpp"

namespace pollendrift {
namespace {

// Size and type are compared first, since the element-wise comparison needs matrices that match.
bool sameInts(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

// The left part takes width / 2 columns, rounded down: 2 of 5, and none of 1, so a single column
// is all segment 2.
TEST(segmentationForTest12, RightSegmentIsWiderForOddWidths) {
  EXPECT_TRUE(
      sameInts(segmentationForTest12(2, 5), (cv::Mat_<int>(2, 5) << 1, 1, 2, 2, 2, 1, 1, 2, 2, 2)));
  EXPECT_TRUE(sameInts(segmentationForTest12(1, 4), (cv::Mat_<int>(1, 4) << 1, 1, 2, 2)));
  EXPECT_TRUE(sameInts(segmentationForTest12(1, 1), (cv::Mat_<int>(1, 1) << 2)));
  EXPECT_TRUE(segmentationForTest12(0, 3).empty());
}

TEST(segmentationForTest22, FourQuadrantsSplitAtTheHalves) {
  EXPECT_TRUE(
      sameInts(segmentationForTest22(3, 3), (cv::Mat_<int>(3, 3) << 1, 2, 2, 3, 4, 4, 3, 4, 4)));
  EXPECT_TRUE(sameInts(segmentationForTest22(2, 2), (cv::Mat_<int>(2, 2) << 1, 2, 3, 4)));
  EXPECT_TRUE(segmentationForTest22(3, 0).empty());
}

TEST(segmentationForTest22, NegativeSizesAreRefused) {
  for (auto make :
       {segmentationForTest12, segmentationForTest22, noisyImageForTestRedBlueRedBlue}) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(make(-1, 4).empty());
    EXPECT_TRUE(make(4, -1).empty());
    // Output of both calls is collected together, so this asks for the message at least once, not
    // once per call.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("should not be negative"),
              std::string::npos);
  }
  testing::internal::CaptureStdout();
  EXPECT_TRUE(getRandomImage(-2, 2).empty());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("getRandomImage: "), std::string::npos);
}

// Each stripe is 10 / 4 = 2 columns wide, so the image has 8 columns and the remaining 2 are
// dropped. At width 3 the stripes have no columns, yet the 3 rows are kept.
TEST(noisyImageForTestRedBlueRedBlue, FourStripesOfNoisyRedAndBlue) {
  const cv::Mat image = noisyImageForTestRedBlueRedBlue(2, 10);
  ASSERT_EQ(image.type(), CV_8UC3);
  ASSERT_EQ(image.size(), cv::Size(8, 2));
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 8; ++j) {
      const cv::Vec3b p = image.at<cv::Vec3b>(i, j);
      const bool red = (j / 2) % 2 == 0;
      const uchar noisy = red ? p[2] : p[0];
      EXPECT_EQ(p[1], 0);
      EXPECT_EQ(red ? p[0] : p[2], 0) << "pixel " << i << "," << j;
      EXPECT_GE(noisy, 200);
      EXPECT_LE(noisy, 255);
    }
  }
  EXPECT_EQ(noisyImageForTestRedBlueRedBlue(3, 3).cols, 0);
  EXPECT_EQ(noisyImageForTestRedBlueRedBlue(3, 3).rows, 3);
}

TEST(noisyImageForTestRedBlueRedBlue, NoiseFollowsTheDrawsInStripeOrder) {
  std::srand(7);
  std::vector<int> expected;
  for (int n = 0; n < 2 * 2 * 4; ++n) {
    // A draw of 0 gives 200 and a draw of 2147483647 gives 255, the two ends of the noise range.
    expected.push_back(200 + static_cast<int>(std::round(55.0 * std::rand() / 2147483647.0)));
  }
  std::srand(7);
  const cv::Mat image = noisyImageForTestRedBlueRedBlue(2, 9);  // q = 2, 8 columns
  const int channel[4] = {2, 0, 2, 0};
  size_t n = 0;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      // The stripe runs fastest: one draw for each of the four stripes at the same offset j, then
      // the next offset. Filling one stripe after the other would use the same draws at other
      // pixels.
      for (int stripe = 0; stripe < 4; ++stripe) {
        EXPECT_EQ(image.at<cv::Vec3b>(i, stripe * 2 + j)[channel[stripe]], expected[n++]);
      }
    }
  }
}

TEST(getRandomImage, BytesAreTheLowBitsOf255TimesEachDraw) {
  std::srand(12345);
  std::vector<uchar> expected;
  for (int n = 0; n < 3 * 4 * 3; ++n) {
    // The long long factor keeps the product from overflowing int. A draw of 1 gives 255, and a
    // draw of 2 gives 510 % 256 = 254.
    expected.push_back(static_cast<uchar>((255LL * std::rand()) % 256));
  }
  std::srand(12345);
  const cv::Mat image = getRandomImage(3, 4);
  ASSERT_EQ(image.type(), CV_8UC3);
  ASSERT_EQ(image.size(), cv::Size(4, 3));
  // The next check reads the pixels as one flat run of bytes, which needs rows without padding
  // between them.
  ASSERT_TRUE(image.isContinuous());
  EXPECT_EQ(std::vector<uchar>(image.data, image.data + expected.size()), expected);
  EXPECT_TRUE(getRandomImage(0, 5).empty());
}

}  // namespace
}  // namespace pollendrift
