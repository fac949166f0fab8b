/*
 * Exercises mean shift segmentation from its sample layout up to a real photo. Small numbered
 * images make the position of each sample traceable, while flat halves and a zero distance give
 * label maps that can be written down by hand. Photo results can't be listed that way, so they are
 * held to properties instead: labels run from 1 without gaps in raster order, and segment counts
 * fall as the kernel grows.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "segmentation/label_maps.hpp"
#include "segmentation/quickshift.hpp"

namespace pollendrift {
namespace {

// Pixel (i, j) holds blue 10i + j, green 100 + 10i + j, red 200 + 10i + j.
cv::Mat numberedImage(int height, int width) {
  // Pixels stay distinct only up to 10 columns, and red fits a byte only while 10i + j is at most
  // 55. The largest image used here, 3 x 3, reaches 22 and so red 222.
  cv::Mat image(height, width, CV_8UC3);
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      const int base = 10 * i + j;
      image.at<cv::Vec3b>(i, j) = cv::Vec3b(base, 100 + base, 200 + base);
    }
  }
  return image;
}

// Renumbering a copy must change nothing, and the number of segments must equal the largest label,
// which rules out gaps. A failed ASSERT leaves only this helper, so the calling test carries on
// after it.
void expectNumberedFromOneInRasterOrder(const cv::Mat& map) {
  ASSERT_EQ(map.type(), CV_32S);
  ASSERT_FALSE(map.empty());
  EXPECT_EQ(map.at<int>(0, 0), 1);
  cv::Mat renumbered = map.clone();
  double largest = 0;
  cv::minMaxLoc(map, nullptr, &largest);
  EXPECT_EQ(sortSegmentNumbers(renumbered), static_cast<int>(largest));
  EXPECT_EQ(cv::countNonZero(renumbered != map), 0);
}

// Pixels are stored blue, green, red, but the samples start with red. Pixel (1, 2) therefore lands
// at indices 5, 11 and 17 as 212, 112 and 12.
TEST(quickshiftSamples, RedPlaneFirstColumnByColumn) {
  const std::vector<double> samples = quickshiftSamples(numberedImage(2, 3));
  // Column-major (row index fastest) inside each plane: (0,0), (1,0), (0,1), (1,1), (0,2), (1,2).
  const std::vector<double> expected = {200, 210, 201, 211, 202, 212,  // red
                                        100, 110, 101, 111, 102, 112,  // green
                                        0,   10,  1,   11,  2,   12};  // blue
  EXPECT_EQ(samples, expected);
}

TEST(meanShiftSegmentation, RefusesImagesWithoutThreeBytesPerPixel) {
  const cv::Mat refused[] = {cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)),
                             cv::Mat(4, 4, CV_8UC4, cv::Scalar::all(1)),
                             cv::Mat(4, 4, CV_16UC3, cv::Scalar::all(1)),
                             cv::Mat(4, 4, CV_32FC3, cv::Scalar::all(1)), cv::Mat()};
  for (const cv::Mat& image : refused) {
    testing::internal::CaptureStdout();
    const cv::Mat map = meanShiftSegmentation(image, 2, 6);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(out, "meanShiftSegmentation: the image should have exactly three 8-bit channels\n");
    // A second capture may start only after the first was collected. This one just keeps the
    // output quiet, as its text is not compared.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(quickshiftSamples(image).empty());
    testing::internal::GetCapturedStdout();
  }
}

TEST(meanShiftSegmentation, RefusesKernelAndDistanceThatAreNotUsable) {
  const cv::Mat image = numberedImage(3, 3);
  // Each row is a kernel size and a distance. A distance of 0 is absent because it is accepted,
  // unlike a kernel size of 0.
  const double bad[][2] = {{0, 5}, {-1, 5}, {NAN, 5}, {INFINITY, 5}, {2, -1}, {2, INFINITY}};
  for (const auto& settings : bad) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(meanShiftSegmentation(image, settings[0], settings[1]).empty());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("meanShiftSegmentation: "),
              std::string::npos);
  }
}

TEST(meanShiftSegmentation, ZeroDistanceLeavesEveryPixelItsOwnSegment) {
  const cv::Mat map = meanShiftSegmentation(numberedImage(2, 3), 1, 0);
  const cv::Mat expected = (cv::Mat_<int>(2, 3) << 1, 2, 3, 4, 5, 6);
  ASSERT_EQ(map.size(), expected.size());
  EXPECT_EQ(cv::countNonZero(map != expected), 0);
}

TEST(meanShiftSegmentation, TwoFlatHalvesGiveTwoSegmentsNumberedInRasterOrder) {
  cv::Mat image(5, 8, CV_8UC3, cv::Scalar(255, 255, 255));
  // colRange shares its pixels with image, so this blackens the left half in place.
  image.colRange(0, 4).setTo(cv::Scalar(0, 0, 0));
  // A kernel wider than the halves, so that each half has a single density peak.
  const cv::Mat map = meanShiftSegmentation(image, 3, 10);
  expectNumberedFromOneInRasterOrder(map);
  EXPECT_EQ(cv::countNonZero(map.colRange(0, 4) != 1), 0);
  EXPECT_EQ(cv::countNonZero(map.colRange(4, 8) != 2), 0);
}

TEST(meanShiftSegmentation, LargerKernelsGiveFewerSegmentsOnAPhoto) {
  const cv::Mat photo = cv::imread(POLLENDRIFT_SOURCE_DIR "/data/coffee.png", cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  cv::Mat small;
  cv::resize(photo, small, cv::Size(), 0.25, 0.25, cv::INTER_AREA);
  // One more than the pixel count, so the first kernel passes even if every pixel stays alone.
  int previous = small.rows * small.cols + 1;
  for (const double kernel : {1.0, 2.0, 4.0}) {
    const cv::Mat map = meanShiftSegmentation(small, kernel, 3 * kernel);
    ASSERT_EQ(map.size(), small.size());
    expectNumberedFromOneInRasterOrder(map);
    double segments = 0;
    // The largest label serves as the segment count, which holds because the helper above has
    // checked that there are no gaps.
    cv::minMaxLoc(map, nullptr, &segments);
    EXPECT_LT(segments, previous) << "kernel size " << kernel;
    EXPECT_GT(segments, 1) << "kernel size " << kernel;
    previous = static_cast<int>(segments);
  }
}

}  // namespace
}  // namespace pollendrift
