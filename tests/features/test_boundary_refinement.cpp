#include <gtest/gtest.h>

#include "features/boundary_refinement.hpp"
#include "features/color_histograms.hpp"

namespace pollendrift {
namespace {

TEST(objectColourShare, SmoothedModels) {
  const std::vector<float> share = objectColourShare({3, 0}, {0, 1});
  ASSERT_EQ(share.size(), 2U);
  // P_f = (4/5, 1/5), P_b = (1/3, 2/3).
  EXPECT_NEAR(share[0], 0.8 / (0.8 + 1.0 / 3.0), 1e-6);
  EXPECT_NEAR(share[1], 0.2 / (0.2 + 2.0 / 3.0), 1e-6);
  EXPECT_NEAR(objectColourShare({0, 0}, {0, 0})[1], 0.5, 1e-6);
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
  std::vector<double> object(4096, 0.0), background(4096, 0.0);
  object[made.cells.at<int>(0, 0)] = 100;
  background[made.cells.at<int>(0, 39)] = 100;
  made.share = objectColourShare(object, background);
  return made;
}

TEST(refineBoundary, MovesTheBoundaryToTheColourEdge) {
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
  narrow.bandRadius = 2;  // column 19 lies beyond the band around column 16
  BoundaryRefinement superpixelOnly;
  superpixelOnly.superpixelWeight = 1.0;
  const std::vector<Case> cases = {
      {"a sure background superpixel", {0.9F, 0.0F}, {}, 16},
      {"a narrow band", {0.9F, 0.3F}, narrow, 18},
      {"scores alone", {0.9F, 0.3F}, superpixelOnly, 16},
  };
  for (const Case& c : cases) {
    const cv::Mat mask = refineBoundary(made.labels, c.score, made.cells, made.share, c.settings);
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
