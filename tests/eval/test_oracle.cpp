#include <gtest/gtest.h>

#include "eval/oracle.hpp"

namespace pollendrift {
namespace {

TEST(oracleMask, MajorityOfKnownPixelsPerSegment) {
  // Segment 1: 2 object, 1 background -> object. Segment 2: 1 object, 1 background, one
  // ignored -> tie, background. Segment 3: only ignored -> background. Segment 4: one object
  // pixel, the rest ignored -> object.
  const cv::Mat segmentation = (cv::Mat_<int>(2, 6) << 1, 1, 1, 2, 2, 2,  //
                                3, 3, 4, 4, 4, 4);
  const cv::Mat truth = (cv::Mat_<unsigned char>(2, 6) << 255, 255, 0, 255, 0, 128,  //
                         128, 128, 255, 128, 128, 128);
  const cv::Mat expected = (cv::Mat_<unsigned char>(2, 6) << 1, 1, 1, 0, 0, 0,  //
                            0, 0, 1, 1, 1, 1);
  const cv::Mat mask = oracleMask(segmentation, truth);
  ASSERT_EQ(mask.type(), CV_8UC1);
  EXPECT_EQ(cv::countNonZero(mask != expected), 0);
}

TEST(oracleMask, MismatchedInputGivesAnEmptyMask) {
  const cv::Mat truth(2, 2, CV_8UC1, cv::Scalar(255));
  EXPECT_TRUE(oracleMask(cv::Mat(2, 3, CV_32S, cv::Scalar(1)), truth).empty());
  EXPECT_TRUE(oracleMask(cv::Mat(2, 2, CV_8U, cv::Scalar(1)), truth).empty());
  EXPECT_TRUE(oracleMask(cv::Mat(2, 2, CV_32S, cv::Scalar(-1)), truth).empty());
  EXPECT_EQ(cv::countNonZero(oracleMask(cv::Mat(2, 2, CV_32S, cv::Scalar(7)), truth)), 4);
}

}  // namespace
}  // namespace pollendrift
