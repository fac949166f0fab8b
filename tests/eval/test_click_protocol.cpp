#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <set>
#include <utility>

#include "eval/click_protocol.hpp"

namespace pollendrift {
namespace {

cv::Mat groundTruthWithRect(cv::Size size, cv::Rect object) {
  cv::Mat truth(size, CV_8UC1, cv::Scalar(kBackgroundValue));
  truth(object).setTo(kObjectValue);
  return truth;
}

cv::Mat none(cv::Size size) { return cv::Mat::zeros(size, CV_8UC1); }

TEST(nextClick, FirstClickLandsInTheMiddleOfTheObject) {
  // A 9x9 object (rows 10..18, columns 20..28): the deepest pixel is its centre (14, 24).
  const cv::Mat truth = groundTruthWithRect({40, 30}, cv::Rect(20, 10, 9, 9));
  const std::optional<Click> click = nextClick(truth, none(truth.size()), none(truth.size()));
  ASSERT_TRUE(click);
  EXPECT_EQ(click->row, 14);
  EXPECT_EQ(click->col, 24);
  EXPECT_TRUE(click->positive);
}

TEST(nextClick, ImageBorderCountsAsBoundary) {
  // A 9x9 object in the top-left corner: without the frame its deepest pixel would be the corner
  // itself; with it the click goes to the object's centre (4, 4).
  const cv::Mat truth = groundTruthWithRect({30, 20}, cv::Rect(0, 0, 9, 9));
  const std::optional<Click> click = nextClick(truth, none(truth.size()), none(truth.size()));
  ASSERT_TRUE(click);
  EXPECT_EQ(click->row, 4);
  EXPECT_EQ(click->col, 4);
}

TEST(nextClick, NegativeWhenTheLargestErrorIsFalsePositive) {
  const cv::Mat truth = groundTruthWithRect({60, 40}, cv::Rect(5, 5, 10, 10));
  // The mask finds the object but also claims a large background block: the deepest error is
  // inside that block, so the click is negative.
  cv::Mat mask = none(truth.size());
  mask(cv::Rect(5, 5, 10, 10)).setTo(1);
  mask(cv::Rect(30, 10, 21, 21)).setTo(1);
  std::optional<Click> click = nextClick(truth, mask, none(truth.size()));
  ASSERT_TRUE(click);
  EXPECT_FALSE(click->positive);
  EXPECT_EQ(click->row, 20);
  EXPECT_EQ(click->col, 40);

  // A small false positive against a larger miss: the click is positive, inside the miss.
  mask = none(truth.size());
  mask(cv::Rect(30, 10, 3, 3)).setTo(1);
  click = nextClick(truth, mask, none(truth.size()));
  ASSERT_TRUE(click);
  EXPECT_TRUE(click->positive);
  EXPECT_TRUE(cv::Rect(5, 5, 10, 10).contains({click->col, click->row}));
}

TEST(nextClick, ClickedPixelsAreSkippedAndNothingIsLeftAtTheEnd) {
  const cv::Mat truth = groundTruthWithRect({7, 5}, cv::Rect(2, 1, 3, 3));
  const cv::Mat mask = none(truth.size());
  cv::Mat clicked = none(truth.size());
  std::set<std::pair<int, int>> seen;
  for (int k = 0; k < 9; ++k) {
    const std::optional<Click> click = nextClick(truth, mask, clicked);
    ASSERT_TRUE(click);
    EXPECT_TRUE(seen.insert({click->row, click->col}).second) << "clicked twice";
    EXPECT_EQ(truth.at<unsigned char>(click->row, click->col), kObjectValue);
    clicked.at<unsigned char>(click->row, click->col) = 1;
  }
  EXPECT_FALSE(nextClick(truth, mask, clicked));  // every error pixel is used up
  // A perfect mask leaves nothing to click either.
  EXPECT_FALSE(nextClick(truth, truth, none(truth.size())));
}

TEST(nextClick, IgnoredPixelsAreNeverClickedAndBadInputGivesNothing) {
  // The object is surrounded by a wide ignored band: a mask of all ones makes that band no
  // error, so the only false positives are the few background pixels beyond it.
  cv::Mat truth(20, 20, CV_8UC1, cv::Scalar(128));
  truth.row(0).setTo(kBackgroundValue);
  truth(cv::Rect(5, 5, 10, 10)).setTo(kObjectValue);
  cv::Mat all(truth.size(), CV_8UC1, cv::Scalar(1));
  const std::optional<Click> click = nextClick(truth, all, none(truth.size()));
  ASSERT_TRUE(click);
  EXPECT_FALSE(click->positive);
  EXPECT_EQ(click->row, 0);

  EXPECT_FALSE(nextClick(truth, none({3, 3}), none(truth.size())));
  EXPECT_FALSE(nextClick(cv::Mat(), cv::Mat(), cv::Mat()));
}

TEST(intersectionOverUnion, LeavesIgnoredPixelsOut) {
  cv::Mat truth(1, 8, CV_8UC1);
  truth = (cv::Mat_<unsigned char>(1, 8) << 255, 255, 255, 255, 0, 0, 128, 128);
  // Object 4 pixels; mask covers 3 of them, 1 background, and both ignored pixels.
  const cv::Mat mask = (cv::Mat_<unsigned char>(1, 8) << 1, 1, 1, 0, 1, 0, 1, 1);
  EXPECT_DOUBLE_EQ(intersectionOverUnion(mask, truth), 3.0 / 5.0);
  // Any non-zero value counts as object, whatever the mask type.
  cv::Mat intMask;
  mask.convertTo(intMask, CV_32S, 7);
  EXPECT_DOUBLE_EQ(intersectionOverUnion(intMask, truth), 3.0 / 5.0);
  EXPECT_DOUBLE_EQ(intersectionOverUnion(none(truth.size()), truth), 0.0);
  EXPECT_DOUBLE_EQ(intersectionOverUnion(truth, truth), 1.0);
  const cv::Mat noObject = cv::Mat::zeros(2, 2, CV_8UC1);
  EXPECT_DOUBLE_EQ(intersectionOverUnion(none({2, 2}), noObject), 1.0);
  EXPECT_DOUBLE_EQ(intersectionOverUnion(none({3, 2}), noObject), 0.0);  // size mismatch
}

TEST(numberOfClicks, FirstCountReachingTheThresholdOrTheMaximum) {
  const std::vector<double> iou = {0.5, 0.84, 0.85, 0.89, 0.95};
  EXPECT_EQ(numberOfClicks(iou, 0.85, 20), 3);
  EXPECT_EQ(numberOfClicks(iou, 0.90, 20), 5);
  EXPECT_EQ(numberOfClicks(iou, 0.90, 4), 4);  // reached only after the last allowed click
  EXPECT_EQ(numberOfClicks({0.1, 0.2}, 0.85, 20), 20);
  EXPECT_EQ(numberOfClicks({}, 0.85, 20), 20);
}

TEST(simulateClicks, AlwaysWrongMethodNeverReachesTheThreshold) {
  const cv::Mat truth = groundTruthWithRect({30, 30}, cv::Rect(5, 5, 20, 20));
  // A method that never finds anything: the user keeps clicking inside the object, each time on
  // a new pixel, and NoC is the maximum.
  const ClickRun run =
      simulateClicks(truth, 20, [&truth](const Click&) { return none(truth.size()); });
  ASSERT_EQ(run.iou.size(), 20u);
  ASSERT_EQ(run.clicks.size(), 20u);
  EXPECT_EQ(run.clickSeconds.size(), 20u);
  std::set<std::pair<int, int>> seen;
  for (const Click& click : run.clicks) {
    EXPECT_TRUE(click.positive);
    EXPECT_TRUE(seen.insert({click.row, click.col}).second);
  }
  EXPECT_EQ(run.clicks.front().row, 14);  // 20 wide: first of the two central rows/columns
  EXPECT_EQ(run.clicks.front().col, 14);
  for (double v : run.iou) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(numberOfClicks(run.iou, 0.85, 20), 20);
}

TEST(simulateClicks, StopsWhenTheMaskIsPerfectAndKeepsItsScore) {
  const cv::Mat truth = groundTruthWithRect({30, 30}, cv::Rect(5, 5, 20, 20));
  // First click: half the object. Second click: all of it. Then nothing is left to click.
  int calls = 0;
  const ClickRun run = simulateClicks(truth, 5, [&](const Click&) {
    ++calls;
    cv::Mat mask = none(truth.size());
    mask(calls == 1 ? cv::Rect(5, 5, 10, 20) : cv::Rect(5, 5, 20, 20)).setTo(1);
    return mask;
  });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(run.clicks.size(), 2u);
  EXPECT_EQ(run.iou, (std::vector<double>{0.5, 1.0, 1.0, 1.0, 1.0}));
  EXPECT_EQ(numberOfClicks(run.iou, 0.85, 5), 2);
}

TEST(simulateClicks, NegativeClickAfterOverreach) {
  const cv::Mat truth = groundTruthWithRect({40, 20}, cv::Rect(0, 0, 10, 20));
  // The method marks everything: the second click must be negative, on background.
  std::vector<Click> seen;
  simulateClicks(truth, 2, [&](const Click& click) {
    seen.push_back(click);
    return cv::Mat(truth.size(), CV_8UC1, cv::Scalar(1));
  });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].positive);
  EXPECT_FALSE(seen[1].positive);
  EXPECT_EQ(truth.at<unsigned char>(seen[1].row, seen[1].col), kBackgroundValue);
}

}  // namespace
}  // namespace pollendrift
