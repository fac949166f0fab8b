/*
 * Checks segmentation at a reduced working size. The shrink factor is tested alone first, then
 * whole runs on a textured four-colour image: one small enough to be segmented directly, and one
 * enlarged fourfold that must give the same segments, enlarged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "segmentation/felzenszwalb.hpp"
#include "segmentation/working_scale.hpp"

namespace pollendrift {
namespace {

TEST(workingScaleFactor, ShrinksLargePhotosOnly) {
  struct Case {
    cv::Size size;
    double target, expected;
  };
  const std::vector<Case> cases = {
      {{400, 300}, 30000, 0.5}, {{100, 100}, 150000, 1.0}, {{4000, 3000}, 120000, 0.1},
      {{0, 0}, 150000, 1.0},    {{100, 100}, 0, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(workingScaleFactor(c.size, c.target), c.expected, 1e-12) << c.size;
  }
}

// Blocks of four colours with a little texture.
cv::Mat blocks(int rows, int cols) {
  cv::Mat photo(rows, cols, CV_8UC3);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // Integer division yields 0 for the first half and 1 for the second, so blocks are numbered
      // 0 to 3 row by row.
      const int block = (r * 2 / rows) * 2 + c * 2 / cols;
      const int t = (r * 7 + c * 13) % 9;
      photo.at<cv::Vec3b>(r, c) =
          cv::Vec3b(static_cast<uchar>(40 + 50 * block + t),
                    static_cast<uchar>(200 - 40 * block + t), static_cast<uchar>(90 + t));
    }
  }
  return photo;
}

TEST(segmentAtWorkingScale, SmallPhotoIsSegmentedAsItIs) {
  const cv::Mat photo = blocks(40, 60);
  int m = 0, expectedM = 0;
  const cv::Mat labels = segmentAtWorkingScale(photo, 1e6, 0.4F, 50.0F, 20, &m);
  const cv::Mat expected = felzenszwalb_segment(photo, 0.4F, 50.0F, 20, &expectedM);
  EXPECT_EQ(m, expectedM);
  EXPECT_EQ(cv::countNonZero(labels != expected), 0);
}

TEST(segmentAtWorkingScale, EnlargedPhotoGivesTheSameSegmentsEnlarged) {
  const cv::Mat photo = blocks(40, 60);
  cv::Mat enlarged;
  cv::resize(photo, enlarged, cv::Size(240, 160), 0, 0, cv::INTER_NEAREST);
  int m = 0, bigM = 0;
  const cv::Mat labels = segmentAtWorkingScale(photo, 2400, 0.4F, 50.0F, 20, &m);
  // 2400 of 38400 pixels gives a factor of 0.25, which brings 240 x 160 back to 60 x 40.
  const cv::Mat big = segmentAtWorkingScale(enlarged, 2400, 0.4F, 50.0F, 20, &bigM);
  EXPECT_GT(m, 3);
  EXPECT_EQ(bigM, m);
  ASSERT_EQ(big.size(), enlarged.size());
  cv::Mat expected;
  // Nearest neighbour copies labels whole, where interpolation would blend them into numbers of
  // other segments.
  cv::resize(labels, expected, big.size(), 0, 0, cv::INTER_NEAREST);
  EXPECT_EQ(cv::countNonZero(big != expected), 0);

  // Starting at -1 shows that the refusal itself sets the count to 0.
  int none = -1;
  EXPECT_TRUE(segmentAtWorkingScale(cv::Mat(4, 4, CV_8UC1), 10, 0.4F, 50.0F, 20, &none).empty());
  EXPECT_EQ(none, 0);
}

}  // namespace
}  // namespace pollendrift
