/*
 * Checks the exact pixels of the label pictures: a blue-to-red scale, affinities drawn on segment
 * boundaries, a tint chosen by class-one score, and a 0/1 mask. Small maps are built by hand or
 * with stripes and affinity, and sameMat compares whole pictures. Segment numbers start at 1, so
 * segment s owns row s - 1 of the scores and of the affinity matrix. The table kSoftLabelCases
 * drives both the painting and the mask tests, which holds them to the same 0.5 threshold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "visualization/label_rendering.hpp"

namespace pollendrift {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Reshaping to one channel lets the infinity norm, the largest absolute difference, cover all
// channels at once. Size and type are tested first because cv::norm raises an error on matrices
// that do not match.
bool sameMat(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() &&
         cv::norm(a.reshape(1), b.reshape(1), cv::NORM_INF) == 0;
}

// Segment 1 in columns 0..k-1, segment 2 in columns k.. of a rows x cols map.
cv::Mat stripes(int rows, int cols, int k) {
  cv::Mat map(rows, cols, CV_32S, cv::Scalar(2));
  map.colRange(0, k).setTo(1);
  return map;
}

// Pairs are numbered from 1, so {1, 2} is stored at (0, 1) and (1, 0), and a lookup works from
// either side of a boundary. A pair left out has no stored element at all.
cv::SparseMat affinity(int m, const std::vector<std::pair<std::pair<int, int>, float>>& pairs) {
  const int sizes[] = {m, m};
  cv::SparseMat spatial(2, sizes, CV_32F);
  for (const auto& p : pairs) {
    spatial.ref<float>(p.first.first - 1, p.first.second - 1) = p.second;
    spatial.ref<float>(p.first.second - 1, p.first.first - 1) = p.second;
  }
  return spatial;
}

// Pixels are in blue, green, red order. With scale = 255 / maximum and x = floor(value * scale),
// the expected colour is blue 255 - x, green 0, red x.
TEST(myImagesc, MapsZeroToBlueAndTheMaximumToRed) {
  struct Case {
    int maxValue;
    cv::Vec3b top;
  };
  // 255 / 25 and 255 / 50 round down, so their maxima land on 254.
  for (const Case& c : {Case{1, {0, 0, 255}}, Case{25, {1, 0, 254}}, Case{50, {1, 0, 254}},
                        Case{255, {0, 0, 255}}, Case{7, {0, 0, 255}}}) {
    cv::Mat input = (cv::Mat_<int>(1, 2) << 0, c.maxValue);
    cv::Mat out = myImagesc(input);
    ASSERT_EQ(out.type(), CV_8UC3);
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 0)) << c.maxValue;
    EXPECT_EQ(out.at<cv::Vec3b>(0, 1), c.top) << c.maxValue;
  }
  // Mid-scale: 2 of 4 gives x = floor(127.5) = 127.
  cv::Mat out = myImagesc((cv::Mat_<int>(2, 2) << 0, 1, 2, 4));
  EXPECT_EQ(out.at<cv::Vec3b>(1, 0), cv::Vec3b(128, 0, 127));
  EXPECT_EQ(out.at<cv::Vec3b>(0, 1), cv::Vec3b(192, 0, 63));
  // Below zero the bytes wrap instead of saturating: -1 at scale 1 is blue 256 -> 0, red -1 -> 255.
  EXPECT_EQ(myImagesc((cv::Mat_<int>(1, 2) << -1, 255)).at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));
}

// A maximum of 0 would make 255 / maximum a division by zero and a negative one would flip the
// scale, so these inputs expect plain blue.
TEST(myImagesc, WithoutPositiveMaximumEverythingIsBlue) {
  for (const cv::Mat& input :
       {cv::Mat(cv::Mat::zeros(3, 4, CV_32S)), cv::Mat((cv::Mat_<int>(1, 3) << -5, -1, -300000)),
        cv::Mat((cv::Mat_<int>(1, 2) << std::numeric_limits<int>::min(), 0))}) {
    cv::Mat out = myImagesc(input);
    ASSERT_EQ(out.size(), input.size());
    EXPECT_TRUE(sameMat(out, cv::Mat(input.size(), CV_8UC3, cv::Scalar(255, 0, 0))));
  }
  EXPECT_TRUE(myImagesc(cv::Mat()).empty());
  EXPECT_TRUE(myImagesc(cv::Mat::ones(2, 2, CV_8U)).empty());
}

TEST(getSpatialOnContours, BoundaryPixelsShowTheirPairsAffinity) {
  const cv::Mat image(5, 6, CV_8UC3, cv::Scalar::all(9));
  const cv::Mat map = stripes(5, 6, 3);
  cv::Mat out = getSpatialOnContours(image, map, affinity(2, {{{1, 2}, 0.5f}}));
  ASSERT_EQ(out.type(), CV_8U);
  ASSERT_EQ(out.size(), image.size());
  cv::Mat expected = cv::Mat::zeros(5, 6, CV_8U);
  expected(cv::Rect(2, 1, 2, 3)).setTo(127);  // columns k-1 and k, interior rows; 127.5 truncated
  EXPECT_TRUE(sameMat(out, expected));

  // Affinity 1 gives full white, a pair without element stays black.
  EXPECT_EQ(getSpatialOnContours(image, map, affinity(2, {{{1, 2}, 1.f}})).at<uchar>(2, 3), 255);
  EXPECT_EQ(cv::countNonZero(getSpatialOnContours(image, map, affinity(2, {}))), 0);
  EXPECT_EQ(cv::countNonZero(getSpatialOnContours(image, map, affinity(2, {{{1, 2}, kNaN}}))), 0);
  // One segment has no boundary.
  EXPECT_EQ(
      cv::countNonZero(getSpatialOnContours(image, cv::Mat::ones(5, 6, CV_32S), affinity(1, {}))),
      0);
}

// Pixel (1, 1) touches both other segments, and the affinities tell which neighbour was used: 1
// gives 255, while 0.2 would give 51. The scan goes row by row, so the 2 at (0, 0) wins over the
// 3s.
TEST(getSpatialOnContours, UsesTheFirstDifferingNeighbourInRasterOrder) {
  // Pixel (1, 1) of segment 1 sees segment 2 above-left before segment 3 below.
  cv::Mat map = (cv::Mat_<int>(3, 3) << 2, 1, 1, 1, 1, 1, 3, 3, 3);
  cv::Mat out = getSpatialOnContours(cv::Mat(3, 3, CV_8UC3), map,
                                     affinity(3, {{{1, 2}, 1.f}, {{1, 3}, 0.2f}}));
  EXPECT_EQ(out.at<uchar>(1, 1), 255);
  cv::Mat later = (cv::Mat_<int>(3, 3) << 1, 1, 1, 1, 1, 2, 3, 3, 3);
  out = getSpatialOnContours(cv::Mat(3, 3, CV_8UC3), later,
                             affinity(3, {{{1, 2}, 1.f}, {{1, 3}, 0.2f}}));
  EXPECT_EQ(out.at<uchar>(1, 1), 255);  // (1, 2) comes before row 2
  EXPECT_EQ(cv::countNonZero(out), 1);  // the frame is never a boundary
}

// The first three calls each break one requirement: equal sizes, a CV_32S map, a CV_32F affinity.
// The error signal is an empty matrix, since an all-black picture is a valid answer.
TEST(getSpatialOnContours, RejectsMismatchedInputsWithAnEmptyResult) {
  const cv::Mat map = stripes(5, 6, 3);
  EXPECT_TRUE(getSpatialOnContours(cv::Mat(4, 6, CV_8UC3), map, affinity(2, {})).empty());
  cv::Mat floatMap;
  map.convertTo(floatMap, CV_32F);
  EXPECT_TRUE(getSpatialOnContours(cv::Mat(5, 6, CV_8UC3), floatMap, affinity(2, {})).empty());
  const int sizes[] = {2, 2};
  EXPECT_TRUE(
      getSpatialOnContours(cv::Mat(5, 6, CV_8UC3), map, cv::SparseMat(2, sizes, CV_32S)).empty());
  // Segment numbers beyond the affinity's size leave their pixels black instead of reading past it.
  EXPECT_EQ(cv::countNonZero(getSpatialOnContours(cv::Mat(5, 6, CV_8UC3), map + 5,
                                                  affinity(2, {{{1, 2}, 1.f}}))),
            0);
}

struct SoftLabelCase {
  float f;
  int expectedRule;  // 0 keep, 1 tint, 2 red
};

// Both thresholds are probed with neighbouring floats: 0.5 keeps the pixel and the next float up
// tints it. The upper limit is compared in double, so 0.99f is already red while the float just
// below it is still tinted. NaN fails every comparison and keeps the contour image.
const SoftLabelCase kSoftLabelCases[] = {
    {0.f, 0},
    {0.5f, 0},
    {std::nextafter(0.5f, 1.f), 1},
    {0.75f, 1},
    {std::nextafter(0.99f, 0.f), 1},
    {0.99f, 2},  // the float nearest 0.99 lies above the double 0.99
    {1.f, 2},
    {-0.3f, 0},
    {kNaN, 0},
    {std::numeric_limits<float>::infinity(), 2},
};

TEST(labelsOnContourImage, PaintsEachSegmentByItsClassOneScore) {
  // Segment 1 is the left column, segment 2 the right one; segment 1 carries the case's score.
  const cv::Mat map = (cv::Mat_<int>(2, 2) << 1, 2, 1, 2);
  cv::Mat contour(2, 2, CV_8UC3);
  // The tint is -100, -100, +150 and must saturate: 30 - 100 stops at 0 and 200 + 150 at 255.
  contour.at<cv::Vec3b>(0, 0) = cv::Vec3b(30, 120, 200);
  contour.at<cv::Vec3b>(1, 0) = cv::Vec3b(255, 100, 104);
  contour.col(1).setTo(cv::Scalar(1, 2, 3));
  for (const SoftLabelCase& c : kSoftLabelCases) {
    // Segment 2 has class-one score 0 but a 1 in the second column. If that column were read,
    // segment 2 would turn red and the check on the right column would fail.
    cv::Mat fLabels = (cv::Mat_<float>(2, 2) << c.f, 0.f, 0.f, 1.f);
    cv::Mat out = labelsOnContourImage(contour, map, fLabels);
    ASSERT_EQ(out.type(), CV_8UC3);
    const cv::Vec3b top = out.at<cv::Vec3b>(0, 0), bottom = out.at<cv::Vec3b>(1, 0);
    switch (c.expectedRule) {
      case 0:
        EXPECT_EQ(top, contour.at<cv::Vec3b>(0, 0)) << c.f;
        EXPECT_EQ(bottom, contour.at<cv::Vec3b>(1, 0)) << c.f;
        break;
      case 1:
        EXPECT_EQ(top, cv::Vec3b(0, 20, 255)) << c.f;
        EXPECT_EQ(bottom, cv::Vec3b(155, 0, 254)) << c.f;
        break;
      default:
        EXPECT_EQ(top, cv::Vec3b(0, 0, 255)) << c.f;
        EXPECT_EQ(bottom, cv::Vec3b(0, 0, 255)) << c.f;
    }
    EXPECT_TRUE(sameMat(out.col(1), contour.col(1))) << c.f;  // only column 0 is read
  }
}

TEST(labelsOnContourImage, ZeroLabelsAndForeignSegmentNumbersKeepTheContourImage) {
  cv::Mat contour(3, 4, CV_8UC3);
  cv::randu(contour, 0, 256);
  // Two rows of scores make 1 and 2 the valid numbers; 0, 3, -7 and 1000 lie on both sides of that
  // range.
  const cv::Mat map = (cv::Mat_<int>(3, 4) << 1, 1, 2, 2, 0, 3, -7, 2, 1, 2, 2, 1000);
  EXPECT_TRUE(sameMat(labelsOnContourImage(contour, map, cv::Mat::zeros(2, 2, CV_32F)), contour));
  cv::Mat out = labelsOnContourImage(contour, map, cv::Mat::ones(2, 2, CV_32F));
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      const int s = map.at<int>(i, j);
      const cv::Vec3b expected =
          s == 1 || s == 2 ? cv::Vec3b(0, 0, 255) : contour.at<cv::Vec3b>(i, j);
      EXPECT_EQ(out.at<cv::Vec3b>(i, j), expected) << i << "," << j;
    }
  }
  // An empty score matrix means zero segments, so it is accepted and gives the contour image, not
  // an empty result.
  EXPECT_TRUE(sameMat(labelsOnContourImage(contour, map, cv::Mat()), contour));
}

// The expected colour is worked out for each pixel on its own, so a mistake in painting runs or
// blocks shows as a difference. The fixed seed makes a failure repeatable.
TEST(labelsOnContourImage, AgreesWithAPixelByPixelReadingOfTheRules) {
  cv::RNG rng(7);
  const int m = 40;
  cv::Mat contour(37, 253, CV_8UC3), fLabels(m, 2, CV_32F);
  rng.fill(contour, cv::RNG::UNIFORM, 0, 256);
  rng.fill(fLabels, cv::RNG::UNIFORM, 0.f, 1.f);
  // Rows 0, 5, ... 35 take the first eight table entries, so NaN and infinity at positions 8 and 9
  // are not used here. Raising m above 50 would read past the table.
  for (int s = 0; s < m; s += 5) fLabels.at<float>(s, 0) = kSoftLabelCases[s / 5].f;
  // Segment numbers that change at every pixel, and runs of 1 to 120 pixels (longer than the
  // 16-pixel blocks that runs are painted in), both with numbers outside 1..m.
  cv::Mat scattered(contour.size(), CV_32S), runs(contour.size(), CV_32S);
  rng.fill(scattered, cv::RNG::UNIFORM, -2, m + 3);
  for (int i = 0; i < runs.rows; ++i) {
    // There is no increment here: the inner loop moves j on, by at least 1 because length is at
    // least 1.
    for (int j = 0; j < runs.cols;) {
      const int length = rng.uniform(1, 121), label = rng.uniform(-2, m + 3);
      for (const int end = std::min(j + length, runs.cols); j < end; ++j)
        runs.at<int>(i, j) = label;
    }
  }
  for (const cv::Mat& map : {scattered, runs}) {
    cv::Mat out = labelsOnContourImage(contour, map, fLabels);
    for (int i = 0; i < map.rows; ++i) {
      for (int j = 0; j < map.cols; ++j) {
        const int l = map.at<int>(i, j) - 1;
        const cv::Vec3b p = contour.at<cv::Vec3b>(i, j);
        cv::Vec3b expected = p;
        if (l >= 0 && l < m) {
          const float f = fLabels.at<float>(l, 0);
          // The stricter limit comes first, since a score above 0.99 is also above 0.5. The cast
          // matters for 0.99f, which exceeds the double 0.99 but would equal 0.99f in a float
          // comparison.
          if (static_cast<double>(f) > 0.99) {
            expected = cv::Vec3b(0, 0, 255);
          } else if (f > 0.5f) {
            expected = cv::Vec3b(cv::saturate_cast<uchar>(p[0] - 100),
                                 cv::saturate_cast<uchar>(p[1] - 100),
                                 cv::saturate_cast<uchar>(p[2] + 150));
          }
        }
        ASSERT_EQ(out.at<cv::Vec3b>(i, j), expected) << i << "," << j;
      }
    }
  }
}

TEST(labelsOnContourImage, RejectsMismatchedInputsWithAnEmptyResult) {
  const cv::Mat map = cv::Mat::ones(2, 2, CV_32S);
  const cv::Mat fLabels = cv::Mat::ones(1, 2, CV_32F);
  EXPECT_TRUE(labelsOnContourImage(cv::Mat(2, 3, CV_8UC3), map, fLabels).empty());
  EXPECT_TRUE(labelsOnContourImage(cv::Mat(2, 2, CV_8UC1), map, fLabels).empty());
  EXPECT_TRUE(
      labelsOnContourImage(cv::Mat(2, 2, CV_8UC3), map, cv::Mat::ones(1, 2, CV_64F)).empty());
}

// The caller's matrix is reused if its size and type fit and it does not share pixels with the
// contour image. Comparing data pointers shows whether the buffer was kept or replaced.
TEST(drawLabelsOnContourImage, ReusesAFittingBufferButNeverAnInput) {
  cv::Mat contour(6, 5, CV_8UC3);
  cv::randu(contour, 0, 256);
  const cv::Mat map = (cv::Mat_<int>(6, 5) << 1, 1, 2, 2, 2, 1, 1, 2, 2, 2, 1, 3, 3, 2, 2, 1, 3, 3,
                       3, 2, 1, 1, 3, 3, 2, 1, 1, 1, 3, 3);
  const cv::Mat fLabels = (cv::Mat_<float>(3, 2) << 1, 0, 0.7f, 0.3f, 0.2f, 0.8f);
  const cv::Mat expected = labelsOnContourImage(contour, map, fLabels);

  cv::Mat answer(6, 5, CV_8UC3, cv::Scalar::all(77));
  const uchar* buffer = answer.data;
  ASSERT_TRUE(drawLabelsOnContourImage(contour, map, fLabels, answer));
  EXPECT_EQ(answer.data, buffer);
  EXPECT_TRUE(sameMat(answer, expected));

  // The first overlay of a run is the contour image itself; drawing must leave that alone.
  const cv::Mat original = contour.clone();
  cv::Mat shared = contour;
  ASSERT_TRUE(drawLabelsOnContourImage(contour, map, fLabels, shared));
  EXPECT_NE(shared.data, contour.data);
  EXPECT_TRUE(sameMat(contour, original));
  EXPECT_TRUE(sameMat(shared, expected));

  // A buffer of another size is replaced; bad inputs leave `answer` as it was.
  cv::Mat small(2, 2, CV_8UC3);
  ASSERT_TRUE(drawLabelsOnContourImage(contour, map, fLabels, small));
  EXPECT_TRUE(sameMat(small, expected));
  // Five map rows against six contour rows: the inputs have to be checked before answer is
  // reallocated or painted.
  EXPECT_FALSE(drawLabelsOnContourImage(contour, map.rowRange(0, 5), fLabels, answer));
  EXPECT_EQ(answer.data, buffer);
  EXPECT_TRUE(sameMat(answer, expected));
}

TEST(labelsToMask, MarksSegmentsWithClassOneAboveOneHalf) {
  const cv::Mat map = (cv::Mat_<int>(2, 3) << 1, 2, 2, 1, 0, 3);
  for (const SoftLabelCase& c : kSoftLabelCases) {
    // Segment 1 has a 1 in the second column whatever its score, so a mask read from that column
    // fails in the keep cases.
    cv::Mat fLabels = (cv::Mat_<float>(2, 2) << c.f, 1.f, 1.f, 0.f);
    cv::Mat mask = labelsToMask(map, fLabels);
    ASSERT_EQ(mask.type(), CV_32S);
    const int one = c.expectedRule > 0 ? 1 : 0;
    // Segment 2 scores 1; 0 and 3 are no segments of a two-row fLabels.
    EXPECT_TRUE(sameMat(mask, (cv::Mat_<int>(2, 3) << one, 1, 1, one, 0, 0))) << c.f;
  }
  EXPECT_EQ(cv::countNonZero(labelsToMask(map, cv::Mat::zeros(3, 2, CV_32F))), 0);
  EXPECT_EQ(labelsToMask(cv::Mat::ones(2, 2, CV_8U), cv::Mat::ones(1, 2, CV_32F)).empty(), true);
  EXPECT_EQ(labelsToMask(map, cv::Mat::ones(3, 2, CV_64F)).empty(), true);
}

}  // namespace
}  // namespace pollendrift
