/*
 * Tests the boundary step on a small made photo whose colour edge and superpixel edge disagree,
 * then on a larger striped label map. Colour counts become an object share per histogram cell, and
 * refineBoundary mixes that share with the superpixel scores in a band around the coarse boundary.
 * Hand-worked columns check the small photo, while the striped map is checked against a slow
 * pixel-by-pixel reference. Labels count from 1 and score vectors from 0, so label n reads score n
 * - 1.
 */
#include <gtest/gtest.h>

#include "features/boundary_refinement.hpp"
#include "features/color_histograms.hpp"

namespace pollendrift {
namespace {

TEST(objectColourShare, SmoothedModels) {
  // One is added to each count before dividing: cell 0 gets (3 + 1) / (3 + 2) for the object and
  // (0 + 1) / (1 + 2) for the background. The share P_f / (P_f + P_b) is then about 0.706.
  const std::vector<float> share = objectColourShare({3, 0}, {0, 1});
  ASSERT_EQ(share.size(), 2U);
  // P_f = (4/5, 1/5), P_b = (1/3, 2/3).
  EXPECT_NEAR(share[0], 0.8 / (0.8 + 1.0 / 3.0), 1e-6);
  EXPECT_NEAR(share[1], 0.2 / (0.2 + 2.0 / 3.0), 1e-6);
  // Without any counts both models are uniform at 1/2, so the share is 0.5 rather than 0 / 0.
  EXPECT_NEAR(objectColourShare({0, 0}, {0, 0})[1], 0.5, 1e-6);
  // Histograms of unequal length cannot be matched cell by cell, which gives an empty result.
  EXPECT_TRUE(objectColourShare({1}, {1, 2}).empty());
}

// Red on the left of column 20, blue from there on; the superpixels cut at column 16 instead.
struct MadeEdge {
  cv::Mat photo, cells, labels;
  std::vector<float> share;
};

MadeEdge madeEdge() {
  MadeEdge made;
  made.photo.create(24, 40, CV_8UC3);
  made.photo.setTo(cv::Scalar(20, 20, 220));
  made.photo.colRange(20, 40).setTo(cv::Scalar(220, 20, 20));
  made.cells = getColorHistogram(made.photo, 16);
  made.labels = cv::Mat(24, 40, CV_32S, cv::Scalar(2));
  made.labels.colRange(0, 16).setTo(1);
  // Bins 16 wide give 16^3 = 4096 cells. Red then has 101/4196 against 1/4196, a share of 101/102
  // or about 0.99, and blue about 0.01.
  std::vector<double> object(4096, 0.0), background(4096, 0.0);
  object[made.cells.at<int>(0, 0)] = 100;
  background[made.cells.at<int>(0, 39)] = 100;
  made.share = objectColourShare(object, background);
  return made;
}

TEST(refineBoundary, MovesTheBoundaryToTheColourEdge) {
  // Red columns 16 to 19 must change sides. With equal weights their value would be (0.3 + 0.99) /
  // 2 = 0.645, above 0.5. Column 19 is only in the band if the default radius is at least 4, since
  // the first superpixel ends at column 15.
  const MadeEdge made = madeEdge();
  // The object superpixel is sure, its neighbour undecided enough for the colour to win.
  const cv::Mat mask = refineBoundary(made.labels, {0.9F, 0.3F}, made.cells, made.share, {});
  ASSERT_EQ(mask.type(), CV_8UC1);
  for (int r = 0; r < mask.rows; ++r) {
    for (int c = 0; c < mask.cols; ++c)
      ASSERT_EQ(mask.at<uchar>(r, c), c < 20 ? 1 : 0) << r << "," << c;
  }
}

TEST(refineBoundary, KeepsTheSuperpixelMaskWhereTheColourCannotDecide) {
  const MadeEdge made = madeEdge();
  struct Case {
    const char* name;
    std::vector<float> score;
    BoundaryRefinement settings;
    int firstBackgroundColumn;
  };
  BoundaryRefinement narrow;
  // Windows of radius 2 hold both columns 15 and 16 only for centres 14 to 17, so columns 16 and
  // 17 switch and 18 does not.
  narrow.bandRadius = 2;  // column 19 lies beyond the band around column 16
  BoundaryRefinement superpixelOnly;
  superpixelOnly.superpixelWeight = 1.0;
  // In the first case the score 0 has to outweigh a share of 0.99: equal weights would give 0.495,
  // just short of 0.5.
  const std::vector<Case> cases = {
      {"a sure background superpixel", {0.9F, 0.0F}, {}, 16},
      {"a narrow band", {0.9F, 0.3F}, narrow, 18},
      {"scores alone", {0.9F, 0.3F}, superpixelOnly, 16},
  };
  for (const Case& c : cases) {
    const cv::Mat mask = refineBoundary(made.labels, c.score, made.cells, made.share, c.settings);
    // The fixture's rows are all alike, so one row is enough here.
    for (int col = 0; col < mask.cols; ++col) {
      EXPECT_EQ(mask.at<uchar>(12, col), col < c.firstBackgroundColumn ? 1 : 0)
          << c.name << ", column " << col;
    }
  }
  // Without cells the superpixel mask comes back as it is.
  const cv::Mat coarse = refineBoundary(made.labels, {0.9F, 0.3F}, cv::Mat(), {}, {});
  EXPECT_EQ(cv::countNonZero(coarse), 24 * 16);
}

}  // namespace
}  // namespace pollendrift

namespace pollendrift {
namespace {

// The pixel step written the plain way, pixel by pixel over the whole photo.
cv::Mat plainRefinement(const cv::Mat& labels, const std::vector<float>& score,
                        const cv::Mat& cells, const std::vector<float>& share,
                        const BoundaryRefinement& settings) {
  const int rows = labels.rows, cols = labels.cols;
  cv::Mat coarse(rows, cols, CV_8U);
  for (int r = 0; r < rows; ++r) {
    // The comparison is strict, so a score of exactly 0.5 counts as background.
    for (int c = 0; c < cols; ++c) coarse.at<uchar>(r, c) = score[labels.at<int>(r, c) - 1] > 0.5F;
  }
  // The window is clipped at the image border, so count can be smaller than (2 * radius + 1)^2; a
  // corner with radius 1 has 4 pixels.
  const auto window = [&](const cv::Mat& m, int r, int c, int radius, int& sum, int& count) {
    sum = count = 0;
    for (int y = std::max(0, r - radius); y <= std::min(rows - 1, r + radius); ++y) {
      for (int x = std::max(0, c - radius); x <= std::min(cols - 1, c + radius); ++x) {
        sum += m.at<uchar>(y, x);
        ++count;
      }
    }
  };
  cv::Mat decision = coarse.clone(), band(rows, cols, CV_8U, cv::Scalar(0));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      int sum = 0, count = 0;
      window(coarse, r, c, settings.bandRadius, sum, count);
      // A window of one value only means no boundary is within reach, and the pixel keeps its
      // superpixel's decision.
      if (sum == 0 || sum == count) continue;
      band.at<uchar>(r, c) = 1;
      const double f = score[labels.at<int>(r, c) - 1];
      decision.at<uchar>(r, c) = settings.superpixelWeight * f +
                                     (1 - settings.superpixelWeight) * share[cells.at<int>(r, c)] >
                                 0.5;
    }
  }
  // Votes are read from decision and written to result, so a changed pixel cannot sway its
  // neighbours' votes.
  cv::Mat result = decision.clone();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      if (band.at<uchar>(r, c) == 0) continue;
      int sum = 0, count = 0;
      window(decision, r, c, settings.medianSize / 2, sum, count);
      // Clipped windows can hold an even number of pixels; on a tie, such as 2 of 4, the pixel's
      // own decision stands.
      if (2 * sum != count) result.at<uchar>(r, c) = 2 * sum > count;
    }
  }
  return result;
}

TEST(refineBoundary, TilesGiveWhatTheWholePhotoGives) {
  // Stripes of superpixels over several tiles, with scores on both sides of 0.5, and colour
  // cells in a pattern that the pixel step half follows.
  const cv::Size size(150, 140);
  cv::Mat labels(size, CV_32S), cells(size, CV_32S);
  std::vector<float> score;
  for (int s = 0; s < 12; ++s) score.push_back(0.15F + 0.07F * static_cast<float>((s * 5) % 12));
  for (int r = 0; r < size.height; ++r) {
    for (int c = 0; c < size.width; ++c) {
      // Labels run from 1 to 12, and c + r / 3 slants the upright borders by one column every
      // three rows.
      labels.at<int>(r, c) = 1 + ((r / 35) * 3 + (c + r / 3) / 52) % 12;
      cells.at<int>(r, c) = (r * 7 + c * 3) % 5;
    }
  }
  const std::vector<float> share = {0.1F, 0.9F, 0.4F, 0.7F, 0.55F};
  // The pairs are band radius and median size. Size 1 gives a vote of radius 0, which leaves each
  // decision as it was.
  for (const auto& [band, median] : std::vector<std::pair<int, int>>{{6, 5}, {13, 9}, {2, 1}}) {
    BoundaryRefinement settings;
    settings.bandRadius = band;
    settings.medianSize = median;
    const cv::Mat expected = plainRefinement(labels, score, cells, share, settings);
    const cv::Mat mask = refineBoundary(labels, score, cells, share, settings);
    ASSERT_EQ(mask.size(), size);
    EXPECT_EQ(cv::countNonZero(mask != expected), 0) << "band " << band << ", median " << median;
    // The step did change the superpixel mask, on both sides of tile edges (column 64).
    const cv::Mat coarse = refineBoundary(labels, score, cv::Mat(), {}, settings);
    const cv::Mat changed = expected != coarse;
    EXPECT_GT(cv::countNonZero(changed.colRange(0, 64)), 0);
    EXPECT_GT(cv::countNonZero(changed.colRange(64, 150)), 0);
  }
}

}  // namespace
}  // namespace pollendrift
