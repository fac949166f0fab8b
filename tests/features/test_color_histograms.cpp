/*
 * Tests how pixels are turned into colour cell numbers, how those are gathered into one normalised
 * histogram per segment, and how two histograms are compared. Expected cells and fractions are
 * worked by hand on tiny images, and a random image is checked against OpenCV's own histogram
 * count. Segment s of the map, counted from 1, fills histogram s - 1. Refused input gives an empty
 * result, or 0 for the comparison, and a message on standard output, which the tests capture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <random>

#include "features/color_histograms.hpp"

namespace pollendrift {
namespace {

cv::Mat onePixel(uchar c0, uchar c1, uchar c2) {
  return cv::Mat(1, 1, CV_8UC3, cv::Scalar(c0, c1, c2));
}

// With n bins per channel the cell is (c0 / binSize) * n^2 + (c1 / binSize) * n + c2 / binSize, in
// whole numbers. For width 20, 255 / 20 = 12 and n = 13, so white lands in 12 * 169 + 12 * 13 + 12
// = 2196. Widths of 256 and above leave a single cell.
TEST(getColorHistogram, CellsPutTheFirstChannelFirst) {
  struct Case {
    int binSize;
    cv::Vec3b pixel;
    int cell;
  };
  const Case cases[] = {
      {16, {0, 0, 0}, 0},
      {16, {255, 255, 255}, 4095},
      {16, {255, 0, 0}, 3840},
      {16, {0, 0, 255}, 15},
      {16, {17, 33, 50}, 256 + 2 * 16 + 3},
      {20, {255, 255, 255}, 2196},  // 13 bins: digits 12, the last cell of 13^3
      {256, {255, 128, 7}, 0},
      {300, {255, 255, 255}, 0},
      {1, {1, 2, 3}, 65536 + 2 * 256 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "binSize " << c.binSize << " pixel " << c.pixel);
    cv::Mat cells = getColorHistogram(onePixel(c.pixel[0], c.pixel[1], c.pixel[2]), c.binSize);
    ASSERT_EQ(cells.type(), CV_32S);
    EXPECT_EQ(cells.at<int>(0, 0), c.cell);
  }
}

TEST(getColorHistogram, RejectsWhatItCannotRead) {
  testing::internal::CaptureStdout();
  // Both refusals hand back an empty matrix, so callers can test for failure with empty().
  EXPECT_TRUE(getColorHistogram(cv::Mat(2, 2, CV_8UC1, cv::Scalar(0)), 16).empty());
  EXPECT_TRUE(getColorHistogram(onePixel(1, 2, 3), 0).empty());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("getColorHistogram: the image should be an 8-bit three-channel matrix"),
            std::string::npos);
  EXPECT_NE(out.find("getColorHistogram: binSize should be 1 or more"), std::string::npos);
}

TEST(getFeatureVectors_colorHist, LengthsFollowTheBinWidth) {
  cv::Mat image(2, 3, CV_8UC3, cv::Scalar(10, 200, 90));
  cv::Mat map = (cv::Mat_<int>(2, 3) << 1, 1, 2, 1, 2, 2);
  // The number of bins per channel is 256 / binSize rounded up, then cubed: 256 / 20 gives 13 and
  // 13^3 = 2197. A uniform image puts each segment's whole weight of 1 in one cell.
  for (const auto& [binSize, histDim] : {std::pair{16, 4096}, {20, 2197}, {256, 1}, {1000, 1}}) {
    SCOPED_TRACE(binSize);
    const auto histograms = getFeatureVectors_colorHist(image, binSize, map);
    ASSERT_EQ(histograms.size(), 2u);
    for (const auto& h : histograms) {
      ASSERT_EQ(h.size(), static_cast<size_t>(histDim));
      EXPECT_FLOAT_EQ(h[getColorHistogram(image, binSize).at<int>(0, 0)], 1.f);
    }
  }
}

TEST(getFeatureVectors_colorHist, FractionsOfEachSegmentsPixels) {
  // Segment 1: three pixels, two black and one white; segment 2: one pixel.
  cv::Mat image(2, 2, CV_8UC3, cv::Scalar(0, 0, 0));
  image.at<cv::Vec3b>(1, 0) = {255, 255, 255};
  image.at<cv::Vec3b>(1, 1) = {255, 0, 0};
  cv::Mat map = (cv::Mat_<int>(2, 2) << 1, 1, 1, 2);
  const auto h = getFeatureVectors_colorHist(image, 16, map);
  ASSERT_EQ(h.size(), 2u);
  // Exact comparison works because the quotient is formed in double and then narrowed to float, as
  // the expected value is.
  EXPECT_EQ(h[0][0], static_cast<float>(2.0 / 3.0));
  EXPECT_EQ(h[0][4095], static_cast<float>(1.0 / 3.0));
  EXPECT_EQ(h[1][3840], 1.f);
  // Counting the non-zero cells shows that no weight went anywhere but the cells checked above.
  EXPECT_EQ(cv::countNonZero(cv::Mat(h[0])), 2);
  EXPECT_EQ(cv::countNonZero(cv::Mat(h[1])), 1);
}

TEST(getFeatureVectors_colorHist, NumberNoPixelCarriesGivesNaN) {
  cv::Mat image(1, 2, CV_8UC3, cv::Scalar(1, 2, 3));
  // The highest number sets how many histograms come back, so the unused 2 still gets one; its 0
  // pixels make each cell 0 / 0.
  cv::Mat map = (cv::Mat_<int>(1, 2) << 1, 3);
  const auto h = getFeatureVectors_colorHist(image, 16, map);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0][0], 1.f);
  for (const float v : h[1]) ASSERT_TRUE(std::isnan(v));
}

// cv::calcHist with one mask per segment is an independent count of the same cells when the bin
// width divides 256.
TEST(getFeatureVectors_colorHist, AgreesWithCalcHistPerSegment) {
  std::mt19937 rng(3);
  cv::Mat image(40, 50, CV_8UC3);
  // The upper bound of randu is exclusive, so 256 lets the value 255 occur.
  cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
  cv::Mat map(40, 50, CV_32S);
  for (int i = 0; i < map.rows; ++i) {
    // Blocks of 10 by 10 pixels in 4 rows and 5 columns get the numbers 1 to 20, each with 100
    // pixels.
    for (int j = 0; j < map.cols; ++j) map.at<int>(i, j) = 1 + (i / 10) * 5 + j / 10;
  }
  for (const int binSize : {16, 64}) {
    // A width such as 20 would not do here: calcHist would split 256 into 13 bins about 19.7 wide,
    // with other borders.
    const int numBins = 256 / binSize;
    const auto histograms = getFeatureVectors_colorHist(image, binSize, map);
    ASSERT_EQ(histograms.size(), 20u);
    for (int s = 1; s <= 20; ++s) {
      cv::Mat mask = map == s, reference;
      const int channels[] = {0, 1, 2};
      const int bins[] = {numBins, numBins, numBins};
      // The end of a calcHist range is exclusive, so 256 is needed for 255 to be counted.
      const float range[] = {0, 256};
      const float* ranges[] = {range, range, range};
      cv::calcHist(&image, 1, channels, mask, reference, 3, bins, ranges);
      const double pixels = cv::countNonZero(mask);
      // The three-dimensional result lies in one block with the last channel running fastest,
      // which is the cell order of getColorHistogram, so k can index both.
      const float* counts = reference.ptr<float>();
      double total = 0;
      for (size_t k = 0; k < histograms[s - 1].size(); ++k) {
        ASSERT_EQ(histograms[s - 1][k], static_cast<float>(counts[k] / pixels)) << s << " " << k;
        total += histograms[s - 1][k];
      }
      // Each fraction was rounded to float, so the sum is only close to 1.
      EXPECT_NEAR(total, 1.0, 1e-5);
    }
  }
}

TEST(getFeatureVectors_colorHist, RejectsMapsItCannotIndex) {
  cv::Mat image(2, 2, CV_8UC3, cv::Scalar::all(0));
  testing::internal::CaptureStdout();
  // The refusals in turn: a segment number of 0, a map of another size, a map that is not CV_32S,
  // a bin width of 0 and an empty image.
  EXPECT_TRUE(getFeatureVectors_colorHist(image, 16, cv::Mat(2, 2, CV_32S, cv::Scalar(0))).empty());
  EXPECT_TRUE(getFeatureVectors_colorHist(image, 16, cv::Mat(2, 3, CV_32S, cv::Scalar(1))).empty());
  EXPECT_TRUE(getFeatureVectors_colorHist(image, 16, cv::Mat(2, 2, CV_8U, cv::Scalar(1))).empty());
  EXPECT_TRUE(getFeatureVectors_colorHist(image, 0, cv::Mat(2, 2, CV_32S, cv::Scalar(1))).empty());
  EXPECT_TRUE(
      getFeatureVectors_colorHist(cv::Mat(0, 0, CV_8UC3), 16, cv::Mat(0, 0, CV_32S)).empty());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("getFeatureVectors_colorHist: segment numbers should be 1 or more"),
            std::string::npos);
  EXPECT_NE(out.find("getFeatureVectors_colorHist: the label map should be CV_32S and of the "
                     "image's size"),
            std::string::npos);
}

TEST(intersectHist, SumOfProductsOfMatchingBins) {
  struct Case {
    std::vector<float> a, b;
    float expected;
  };
  const Case cases[] = {
      {{0, 1, 0}, {0, 1, 0}, 1.f},        {{1, 0, 0}, {0, 0.5f, 0.5f}, 0.f},
      {{0.5f, 0.5f}, {0.5f, 0.5f}, 0.5f}, {{}, {1.f}, 0.f},
      {{0.25f}, {0.5f, 9.f}, 0.125f},  // only hist1's length is read
  };
  for (const Case& c : cases) EXPECT_EQ(intersectHist(c.a, c.b), c.expected);
  testing::internal::CaptureStdout();
  // A second histogram that is too short would be read past its end, so the answer is 0 with a
  // message.
  EXPECT_EQ(intersectHist({1.f, 1.f}, {1.f}), 0.f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "intersectHist: hist2 is shorter than hist1\n");
}

}  // namespace
}  // namespace pollendrift
