#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "eval/grabcut_method.hpp"

namespace pollendrift {
namespace {

TEST(grabCutSeeds, DisksOnProbableBackgroundWithAFrameUntilTheFirstNegativeClick) {
  const cv::Size size(40, 30);
  cv::Mat seeds = grabCutSeeds(size, {Click{15, 20, true}});
  EXPECT_EQ(seeds.type(), CV_8UC1);
  EXPECT_EQ(seeds.at<unsigned char>(15, 20), cv::GC_FGD);
  EXPECT_EQ(seeds.at<unsigned char>(15, 25), cv::GC_FGD);  // radius 5 reaches here
  EXPECT_EQ(seeds.at<unsigned char>(15, 26), cv::GC_PR_BGD);
  EXPECT_EQ(seeds.at<unsigned char>(10, 20), cv::GC_FGD);
  EXPECT_EQ(seeds.at<unsigned char>(11, 24), cv::GC_PR_BGD);  // outside the disk's corner
  EXPECT_EQ(seeds.at<unsigned char>(0, 0), cv::GC_BGD);
  EXPECT_EQ(seeds.at<unsigned char>(29, 10), cv::GC_BGD);
  EXPECT_EQ(seeds.at<unsigned char>(10, 39), cv::GC_BGD);
  EXPECT_EQ(seeds.at<unsigned char>(1, 1), cv::GC_PR_BGD);

  seeds = grabCutSeeds(size, {Click{15, 20, true}, Click{3, 3, false}});
  EXPECT_EQ(seeds.at<unsigned char>(3, 3), cv::GC_BGD);
  EXPECT_EQ(seeds.at<unsigned char>(29, 10), cv::GC_PR_BGD);  // no frame any more
  EXPECT_EQ(seeds.at<unsigned char>(15, 20), cv::GC_FGD);
  // A later click paints over an earlier one.
  seeds = grabCutSeeds(size, {Click{15, 20, true}, Click{15, 20, false}});
  EXPECT_EQ(seeds.at<unsigned char>(15, 20), cv::GC_BGD);
}

TEST(grabCutClick, FindsAPlainDiskFromOneClickAndSurvivesTinyPhotos) {
  cv::Mat image(60, 60, CV_8UC3, cv::Scalar(200, 60, 20));
  cv::circle(image, {30, 30}, 15, cv::Scalar(20, 180, 240), cv::FILLED);
  GrabCutSession session = startGrabCut(image);
  const cv::Mat mask = grabCutClick(session, Click{30, 30, true});
  ASSERT_EQ(mask.size(), image.size());
  EXPECT_EQ(mask.type(), CV_8UC1);
  EXPECT_EQ(mask.at<unsigned char>(30, 42), 1);
  EXPECT_EQ(mask.at<unsigned char>(5, 5), 0);
  cv::Mat disk = cv::Mat::zeros(image.size(), CV_8UC1);
  cv::circle(disk, {30, 30}, 15, cv::Scalar(1), cv::FILLED);
  EXPECT_LT(cv::countNonZero(mask != disk), 20);

  // A 4x4 photo: the seed disk covers everything, there is no background to model.
  GrabCutSession tiny = startGrabCut(cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)));
  const cv::Mat all = grabCutClick(tiny, Click{2, 2, true});
  EXPECT_EQ(cv::countNonZero(all), 16);
  // A flat 12x12 photo: whatever GrabCut makes of it, certain seeds keep their class.
  GrabCutSession small = startGrabCut(cv::Mat(12, 12, CV_8UC3, cv::Scalar(1, 2, 3)));
  const cv::Mat seedsOnly = grabCutClick(small, Click{6, 6, true});
  EXPECT_EQ(seedsOnly.at<unsigned char>(6, 6), 1);
  EXPECT_EQ(seedsOnly.at<unsigned char>(0, 0), 0);
}

}  // namespace
}  // namespace pollendrift
