#include <gtest/gtest.h>

#include <opencv2/highgui.hpp>

#include "app/interactive_segmentation.hpp"
#include "app/preparation.hpp"
#include "visualization/label_rendering.hpp"

namespace pollendrift {
namespace {

// A dark left half and a bright right half: two segments, one boundary of dissimilar colours.
cv::Mat twoHalves() {
  cv::Mat photo(40, 60, CV_8UC3, cv::Scalar(10, 20, 30));
  photo.colRange(30, 60).setTo(cv::Scalar(250, 240, 230));
  return photo;
}

TEST(preparePhoto, StartsTheWindowWithThePhotoPlusItsContourView) {
  const cv::Mat photo = twoHalves();
  const Preparation run = preparePhoto(photo);
  ASSERT_EQ(run.m, 2);
  ASSERT_EQ(run.contourImage.type(), CV_8UC3);
  ASSERT_EQ(run.contourImage.size(), photo.size());
  const cv::Mat view = getSpatialOnContours(photo, run.segmentation, run.spatialMatrix);
  int boundary = 0;
  for (int i = 0; i < photo.rows; ++i) {
    for (int j = 0; j < photo.cols; ++j) {
      const int v = view.at<uchar>(i, j);
      boundary += v > 0;
      for (int c = 0; c < 3; ++c) {
        const int expected = std::min(255, photo.at<cv::Vec3b>(i, j)[c] + v);
        ASSERT_EQ(run.contourImage.at<cv::Vec3b>(i, j)[c], expected) << i << "," << j;
      }
    }
  }
  // Columns 29 and 30 of the interior rows, at 255 * e^-2; on the bright side the sum saturates.
  EXPECT_EQ(boundary, 2 * (photo.rows - 2));
  EXPECT_EQ(view.at<uchar>(5, 29), 34);
  EXPECT_EQ(run.contourImage.at<cv::Vec3b>(5, 30), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(run.contourImage.at<cv::Vec3b>(5, 29), cv::Vec3b(44, 54, 64));
}

TEST(makeImIntSeg, FillsTheRecordTheWayTheWindowStarts) {
  const Preparation run = preparePhoto(twoHalves());
  ASSERT_EQ(run.m, 2);
  const std::unique_ptr<ImIntSeg> record = makeImIntSeg(run);
  EXPECT_EQ(record->image.data, run.inputImage.data);
  EXPECT_EQ(record->W.data, run.W.data);
  EXPECT_EQ(record->segmentation.data, run.segmentation.data);
  EXPECT_EQ(record->contourImage.data, run.contourImage.data);
  EXPECT_EQ(record->labelsOnContourImage.data, run.contourImage.data);
  EXPECT_EQ(record->numOfClasses, 2);
  EXPECT_EQ(record->Labels.size(), cv::Size(1, 2));
  EXPECT_EQ(record->fLabels.size(), cv::Size(2, 2));
  EXPECT_EQ(cv::countNonZero(record->Labels), 0);
  EXPECT_EQ(cv::countNonZero(record->fLabels), 0);

  // A labelling leaves the preparation as it was, so a second record starts unseeded.
  ASSERT_TRUE(applyClick(*record, cv::EVENT_LBUTTONDOWN, 5, 5));
  ASSERT_TRUE(applyClick(*record, cv::EVENT_RBUTTONDOWN, 50, 5));
  EXPECT_EQ(cv::countNonZero(record->Labels), 2);
  EXPECT_EQ(cv::countNonZero(run.Labels), 0);
  EXPECT_EQ(cv::countNonZero(run.fLabels), 0);
  EXPECT_EQ(cv::countNonZero(makeImIntSeg(run)->Labels), 0);
  // The left half is foreground: its mask is the left half.
  const cv::Mat mask = labelsToMask(record->segmentation, record->fLabels);
  EXPECT_EQ(cv::countNonZero(mask.colRange(0, 30) != 1), 0);
  EXPECT_EQ(cv::countNonZero(mask.colRange(30, 60)), 0);
}

}  // namespace
}  // namespace pollendrift
