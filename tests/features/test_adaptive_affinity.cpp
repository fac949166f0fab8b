/*
 * Pins the numbers behind the link weight of neighbouring segments. Histograms of cell indices are
 * compared by Bhattacharyya distance, and the Lab gradient is averaged along the contour two
 * segments share. Both kinds of measure enter adaptiveAffinity, which scales them by medians and
 * returns a weight between 1e-6 and 1. The expected values are worked out by hand, or in one case
 * recomputed with plain OpenCV calls over the whole photo.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "features/adaptive_affinity.hpp"

namespace pollendrift {
namespace {

// Cells and counts pair up by position, and the callers list the cells in ascending order, as
// sparseHistograms returns them.
SparseHistogram histogram(std::vector<int> cells, std::vector<int> counts) {
  SparseHistogram h;
  h.cells = std::move(cells);
  h.counts = std::move(counts);
  // The total must match the counts, because the distance compares shares and not raw counts.
  for (const int c : h.counts) h.total += c;
  return h;
}

TEST(bhattacharyyaDistance, KnownValues) {
  // The overlap is floored at 1e-4, so histograms with nothing in common, or an empty one, get a
  // finite distance of about 9.21 instead of infinity.
  const double disjoint = -std::log(1e-4);
  struct Case {
    const char* name;
    SparseHistogram p, q;
    double expected;
  };
  // For the half overlap, cell 0 holds shares 0.5 and 1, so the coefficient is sqrt(0.5 * 1) =
  // 0.707 and the distance about 0.347.
  const std::vector<Case> cases = {
      {"identical", histogram({3, 7}, {2, 6}), histogram({3, 7}, {2, 6}), 0.0},
      {"same shares, other counts", histogram({3, 7}, {1, 3}), histogram({3, 7}, {10, 30}), 0.0},
      {"half overlap", histogram({0, 1}, {1, 1}), histogram({0}, {5}), -std::log(std::sqrt(0.5))},
      {"disjoint", histogram({0, 1}, {1, 1}), histogram({2, 3}, {4, 4}), disjoint},
      {"empty", histogram({}, {}), histogram({2}, {1}), disjoint},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(bhattacharyyaDistance(c.p, c.q), c.expected, 1e-12) << c.name;
    // Swapping the arguments must not change the distance.
    EXPECT_NEAR(bhattacharyyaDistance(c.q, c.p), c.expected, 1e-12) << c.name;
  }
}

TEST(adaptiveAffinity, OrdersIdenticalAboveSimilarAboveDifferent) {
  const SparseHistogram base = histogram({0, 1, 2}, {10, 10, 10});
  const SparseHistogram similar = histogram({0, 1, 2}, {12, 10, 8});
  const SparseHistogram different = histogram({1, 5, 6}, {2, 20, 8});
  AdaptiveAffinityScales scales;
  // The distance from base to similar is only about 0.003, while different shares just cell 1 with
  // base and lies about 1.9 away. Tying the median to the small distance keeps similar clear of
  // the floor, so the comparisons below are not between two floored weights.
  scales.colourMedian = bhattacharyyaDistance(base, similar) * 2.0;
  scales.gradientMedian = 1.0;
  const auto weight = [&](const SparseHistogram& other, double gradient) {
    return adaptiveAffinity(bhattacharyyaDistance(base, other), gradient, scales);
  };
  EXPECT_DOUBLE_EQ(weight(base, 0.0), 1.0);
  EXPECT_GT(weight(base, 0.0), weight(similar, 0.0));
  EXPECT_GT(weight(similar, 0.0), weight(different, 0.0));
  // An edge along the contour lowers the link of look-alike neighbours.
  EXPECT_LT(weight(base, 3.0), weight(base, 0.5));
  EXPECT_LT(weight(similar, 3.0), weight(similar, 0.0));
}

TEST(adaptiveAffinity, KnownValuesAndFloor) {
  AdaptiveAffinityScales scales;  // colour scale 1, gradient scale 2
  scales.colourMedian = 0.5;
  scales.gradientMedian = 3.0;
  EXPECT_NEAR(adaptiveAffinity(0.5, 6.0, scales), std::exp(-2.0), 1e-12);
  // With no gradient only colour counts: 0.25 over a scale of 1, twice the median of 0.5.
  EXPECT_NEAR(adaptiveAffinity(0.25, 0.0, scales), std::exp(-0.25), 1e-12);
  // The floor keeps even the weakest link above zero.
  EXPECT_DOUBLE_EQ(adaptiveAffinity(9.0, 60.0, scales), 1e-6);
  // A zero median: equal neighbours stay fully linked, any difference separates.
  scales.colourMedian = 0.0;
  // Dividing by a zero median would give 0 / 0 here, so this case needs its own answer.
  EXPECT_DOUBLE_EQ(adaptiveAffinity(0.0, 0.0, scales), 1.0);
  EXPECT_DOUBLE_EQ(adaptiveAffinity(0.01, 0.0, scales), 1e-6);
}

TEST(medianOf, OddEvenAndEmpty) {
  EXPECT_DOUBLE_EQ(medianOf({5, 1, 3}), 3.0);
  // With an even count the middle two, 2 and 3, are averaged.
  EXPECT_DOUBLE_EQ(medianOf({4, 1, 3, 2}), 2.5);
  EXPECT_DOUBLE_EQ(medianOf({}), 0.0);
}

TEST(labGradientMagnitude, StepEdgeFromBlackToWhite) {
  // Black and white have no colour, so only the lightness channel contributes to the gradient.
  cv::Mat photo(5, 8, CV_8UC3, cv::Scalar(0, 0, 0));
  photo.colRange(4, 8).setTo(cv::Scalar(255, 255, 255));
  const cv::Mat g = labGradientMagnitude(photo);
  ASSERT_EQ(g.type(), CV_32FC1);
  ASSERT_EQ(g.size(), photo.size());
  // L jumps by 100: the 3 x 3 Sobel gives 4 * 100 on both sides of the step, / 8 = 50.
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.cols; ++c) {
      // Zero is also expected along the outer edge, so the border must not be treated as a step to
      // black.
      EXPECT_NEAR(g.at<float>(r, c), (c == 3 || c == 4) ? 50.0F : 0.0F, 0.05F) << r << "," << c;
    }
  }
  EXPECT_TRUE(labGradientMagnitude(cv::Mat(3, 3, CV_8UC1)).empty());
}

TEST(labGradientMagnitude, StripsGiveWhatTheWholePhotoGives) {
  cv::Mat photo(300, 90, CV_8UC3);
  cv::RNG rng(3);
  rng.fill(photo, cv::RNG::UNIFORM, 0, 256);
  cv::Mat scaled, lab, dx, dy;
  // OpenCV's Lab conversion expects floating-point input between 0 and 1.
  photo.convertTo(scaled, CV_32FC3, 1.0 / 255.0);
  cv::cvtColor(scaled, lab, cv::COLOR_BGR2Lab);
  cv::Sobel(lab, dx, CV_32F, 1, 0, 3, 1.0, 0.0, cv::BORDER_REFLECT_101);
  cv::Sobel(lab, dy, CV_32F, 0, 1, 3, 1.0, 0.0, cv::BORDER_REFLECT_101);
  cv::Mat squares = dx.mul(dx) + dy.mul(dy);
  std::vector<cv::Mat> channels;
  cv::split(squares, channels);
  cv::Mat expected;
  cv::sqrt(channels[0] + channels[1] + channels[2], expected);
  // The 3 x 3 Sobel weights one side by 4 in total and spans two pixels, so 8 turns its sum into a
  // change per pixel.
  expected /= 8.0;
  const cv::Mat g = labGradientMagnitude(photo);
  ASSERT_EQ(g.size(), photo.size());
  // The largest single difference is tested, because an error at a strip's seam touches few pixels
  // and would vanish in an average.
  EXPECT_LT(cv::norm(g, expected, cv::NORM_INF), 1e-3);
}

TEST(contourStatistics, CountsPairsAndMeanGradient) {
  // 1 1 2
  // 1 3 2
  cv::Mat labels = (cv::Mat_<int>(2, 3) << 1, 1, 2, 1, 3, 2);
  cv::Mat gradient = (cv::Mat_<float>(2, 3) << 0, 2, 4, 6, 8, 10);
  const std::vector<ContourStatistics> all = contourStatistics(labels, gradient);
  ASSERT_EQ(all.size(), 3U);
  // 1-2 meet once, (0,1)-(0,2); 1-3 twice, (0,1)-(1,1) and (1,0)-(1,1); 2-3 once, (1,1)-(1,2).
  EXPECT_EQ(all[0].a, 1);
  EXPECT_EQ(all[0].b, 2);
  EXPECT_EQ(all[0].pairs, 1);
  // A pixel pair contributes the mean of its two gradients, here (2 + 4) / 2.
  EXPECT_DOUBLE_EQ(all[0].meanGradient(), 3.0);
  EXPECT_EQ(all[1].a, 1);
  EXPECT_EQ(all[1].b, 3);
  EXPECT_EQ(all[1].pairs, 2);
  EXPECT_DOUBLE_EQ(all[1].meanGradient(), (5.0 + 7.0) / 2.0);
  EXPECT_EQ(all[2].a, 2);
  EXPECT_EQ(all[2].b, 3);
  EXPECT_EQ(all[2].pairs, 1);
  EXPECT_DOUBLE_EQ(all[2].meanGradient(), 9.0);
  // Only pairs whose first pixel lies in the area: the bottom row holds 1-3 once and 3-2 once.
  const std::vector<ContourStatistics> bottom = contourStatistics(labels, gradient, {0, 1, 3, 1});
  // The pair reaching down from the top row belongs to that row, so it is left out here. Areas
  // that divide a photo therefore count each pair once.
  ASSERT_EQ(bottom.size(), 2U);
  EXPECT_EQ(bottom[0].pairs, 1);
  EXPECT_EQ(bottom[1].pairs, 1);
  EXPECT_TRUE(contourStatistics(labels, cv::Mat(2, 2, CV_32F)).empty());
}

TEST(sparseHistograms, CountsEachSegmentsCells) {
  const cv::Mat cells = (cv::Mat_<int>(2, 3) << 5, 5, 9, 1, 5, 9);
  const cv::Mat labels = (cv::Mat_<int>(2, 3) << 1, 1, 2, 1, 1, 4);
  const std::vector<SparseHistogram> h = sparseHistograms(cells, labels, 4);
  // Labels start at 1, so entry i describes label i + 1. Label 3 has no pixels but keeps an empty
  // entry, or label 4 would shift.
  ASSERT_EQ(h.size(), 4U);
  EXPECT_EQ(h[0].cells, (std::vector<int>{1, 5}));
  EXPECT_EQ(h[0].counts, (std::vector<int>{1, 3}));
  EXPECT_EQ(h[0].total, 4);
  EXPECT_EQ(h[1].cells, (std::vector<int>{9}));
  EXPECT_EQ(h[2].total, 0);
  EXPECT_EQ(h[3].counts, (std::vector<int>{1}));
  // The list holds row-major pixel indices; these four are the pixels labelled 1, so both ways
  // must agree.
  const SparseHistogram listed = sparseHistogramOf(cells, {0, 1, 3, 4});
  EXPECT_EQ(listed.cells, h[0].cells);
  EXPECT_EQ(listed.counts, h[0].counts);
  EXPECT_TRUE(sparseHistograms(cells, cv::Mat(2, 3, CV_32F), 4).empty());
}

}  // namespace
}  // namespace pollendrift
