#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "eval/plot.hpp"

namespace pollendrift {
namespace {

TEST(drawIouCurve, CurvesInTheirColoursAndTheCeilingAsALevelNearTheTop) {
  MethodSummary grabcut;
  grabcut.method = "grabcut";
  grabcut.meanIou = {0.2, 0.5, 0.8};
  MethodSummary oracle;
  oracle.method = "oracle";
  oracle.clickFree = true;
  oracle.meanIou = {0.9, 0.9, 0.9};
  MethodSummary pollendrift;
  pollendrift.method = "pollendrift";
  pollendrift.meanIou = {0.1, 0.3, 0.4};
  // The colours follow the methods' places in the method table, not their order here.
  const cv::Mat plot = drawIouCurve({grabcut, oracle, pollendrift}, 3, 7);
  ASSERT_EQ(plot.type(), CV_8UC3);
  cv::Mat red, blue, green;
  cv::inRange(plot, cv::Scalar(40, 40, 220), cv::Scalar(40, 40, 220), red);
  EXPECT_GT(cv::countNonZero(red), 100);
  cv::inRange(plot, cv::Scalar(200, 120, 30), cv::Scalar(200, 120, 30), blue);
  cv::inRange(plot, cv::Scalar(40, 150, 40), cv::Scalar(40, 150, 40), green);
  EXPECT_GT(cv::countNonZero(blue), 100);
  // The ceiling is the row with most green pixels: a level at 0.9, in the top fifth.
  cv::Mat greenPerRow;
  cv::reduce(green / 255, greenPerRow, 1, cv::REDUCE_SUM, CV_32S);
  cv::Point widest;
  cv::minMaxLoc(greenPerRow, nullptr, nullptr, nullptr, &widest);
  EXPECT_GT(greenPerRow.at<int>(widest.y), plot.cols / 2);
  EXPECT_LT(widest.y, plot.rows / 5);
  // Nothing to draw still gives the empty axes.
  EXPECT_EQ(drawIouCurve({}, 20, 0).size(), plot.size());
}

}  // namespace
}  // namespace pollendrift
