/*
 * Checks the mean row and column of the pixels of each segment, with the centre of segment s at
 * index s - 1, and the messages for empty segments and for unusable labels.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "regiongraph/segment_centres.hpp"

namespace pollendrift {
namespace {

using Centres = std::vector<std::pair<double, double>>;

TEST(getSegmentCenters, MeanRowAndColumnPerSegment) {
  EXPECT_EQ(getSegmentCenters(cv::Mat(2, 2, CV_32S, cv::Scalar(1))), (Centres{{0.5, 0.5}}));
  EXPECT_EQ(getSegmentCenters((cv::Mat_<int>(1, 3) << 1, 2, 1)), (Centres{{0, 1}, {0, 1}}));
  // An L-shaped segment 1 and a single pixel 2.
  const cv::Mat l = (cv::Mat_<int>(2, 3) << 1, 1, 1, 1, 2, 2);
  // Segment 1 has pixels (0,0), (0,1), (0,2) and (1,0): rows average 1 / 4 and columns 3 / 4.
  EXPECT_EQ(getSegmentCenters(l), (Centres{{0.25, 0.75}, {1, 1.5}}));
}

TEST(getSegmentCenters, ReportsEverySegmentWithoutPixels) {
  testing::internal::CaptureStdout();
  const Centres centres = getSegmentCenters((cv::Mat_<int>(1, 4) << 1, 3, 5, 1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Segment 2 is empty!!!\nSegment 4 is empty!!!\n");
  // Empty segments keep a place with (0, 0), so later centres stay at the index of their label.
  EXPECT_EQ(centres, (Centres{{0, 1.5}, {0, 0}, {0, 1}, {0, 0}, {0, 2}}));
}

TEST(getSegmentCenters, MapsItCannotIndexAreRefusedOrFiltered) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(getSegmentCenters(cv::Mat(2, 2, CV_32S, cv::Scalar(0))).empty());
  EXPECT_TRUE(getSegmentCenters(cv::Mat()).empty());
  EXPECT_TRUE(getSegmentCenters(cv::Mat(2, 2, CV_8U, cv::Scalar(1))).empty());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);

  testing::internal::CaptureStdout();
  const Centres centres = getSegmentCenters((cv::Mat_<int>(1, 4) << 0, 1, -3, 1));
  out = testing::internal::GetCapturedStdout();
  // Only columns 1 and 3 count, mean 2. Two pixels are left out, but the message comes once.
  EXPECT_EQ(centres, (Centres{{0, 2}}));
  EXPECT_EQ(out, "getSegmentCenters: pixels numbered below 1 are left out\n");
}

}  // namespace
}  // namespace pollendrift
