#include <gtest/gtest.h>

#include <climits>
#include <opencv2/highgui.hpp>

#include "app/interactive_segmentation.hpp"
#include "app/mouse_callback.hpp"

namespace pollendrift {
namespace {

bool sameMat(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() &&
         cv::norm(a.reshape(1), b.reshape(1), cv::NORM_INF) == 0;
}

// Three vertical stripes of three columns each (segments 1, 2, 3 from the left) linked as a
// chain 1 - 2 - 3, filled the way the driver fills the record.
class InteractiveSegmentation : public testing::Test {
 protected:
  void SetUp() override {
    segmentation = cv::Mat(4, 9, CV_32S);
    for (int j = 0; j < 9; ++j) {
      const int segment = j / 3 + 1;
      segmentation.col(j).setTo(segment);
    }
    contourImage = cv::Mat(4, 9, CV_8UC3);
    cv::randu(contourImage, 0, 256);
    record.image = contourImage.clone();
    record.W = (cv::Mat_<float>(3, 3) << 0, 1, 0, 1, 0, 1, 0, 1, 0);
    record.Labels = cv::Mat::zeros(3, 1, CV_32S);
    record.fLabels = cv::Mat::zeros(3, 2, CV_32F);
    record.numOfClasses = 2;
    record.segmentation = segmentation;
    record.contourImage = contourImage;
    record.labelsOnContourImage = contourImage;
  }

  // A press delivered the way highgui delivers it: through the callback, followed by its release.
  void click(int press, int x, int y) {
    interactiveImageSegmentation(press, x, y, 0, &record);
    interactiveImageSegmentation(press + 3, x, y, 0, &record);  // LBUTTONUP = LBUTTONDOWN + 3
  }

  void expectUntouched() {
    EXPECT_EQ(cv::countNonZero(record.Labels), 0);
    EXPECT_EQ(record.fLabels.size(), cv::Size(2, 3));
    EXPECT_EQ(cv::countNonZero(record.fLabels), 0);
    EXPECT_EQ(record.labelsOnContourImage.data, contourImage.data);
  }

  cv::Vec3b overlayOfSegment(int s) const {
    return record.labelsOnContourImage.at<cv::Vec3b>(0, 3 * (s - 1));
  }
  cv::Vec3b contourOfSegment(int s) const { return contourImage.at<cv::Vec3b>(0, 3 * (s - 1)); }

  cv::Mat segmentation, contourImage;
  ImIntSeg record;
};

TEST_F(InteractiveSegmentation, EventsOtherThanPressesChangeNothing) {
  cv::namedWindow("another window");  // starts the toolkit, which property queries need
  cv::destroyWindow(kWindowTitle);
  ASSERT_EQ(cv::getWindowProperty(kWindowTitle, cv::WND_PROP_VISIBLE), 0);  // no such window
  for (int event :
       {cv::EVENT_MOUSEMOVE, cv::EVENT_LBUTTONUP, cv::EVENT_RBUTTONUP, cv::EVENT_MBUTTONDOWN,
        cv::EVENT_MBUTTONUP, cv::EVENT_LBUTTONDBLCLK, cv::EVENT_RBUTTONDBLCLK,
        cv::EVENT_MBUTTONDBLCLK, cv::EVENT_MOUSEWHEEL, cv::EVENT_MOUSEHWHEEL}) {
    interactiveImageSegmentation(event, 4, 1, 0, &record);
    EXPECT_FALSE(applyClick(record, event, 4, 1)) << event;
    expectUntouched();
  }
  // The callback showed the overlay, which made the labelling window.
  EXPECT_EQ(cv::getWindowProperty(kWindowTitle, cv::WND_PROP_VISIBLE), 1);
}

TEST_F(InteractiveSegmentation, LeftPressSeedsForegroundAndItsReleaseKeepsTheResult) {
  interactiveImageSegmentation(cv::EVENT_LBUTTONDOWN, 1, 2, 0, &record);
  EXPECT_TRUE(sameMat(record.Labels, (cv::Mat_<int>(3, 1) << 1, 0, 0)));
  // One foreground seed and nothing else: the whole chain follows it.
  EXPECT_TRUE(sameMat(record.fLabels, (cv::Mat_<float>(3, 2) << 1, 0, 1, 0, 1, 0)));
  EXPECT_TRUE(sameMat(record.labelsOnContourImage,
                      cv::Mat(contourImage.size(), CV_8UC3, cv::Scalar(0, 0, 255))));
  EXPECT_TRUE(sameMat(contourImage, record.contourImage));  // the contour view stays as it was
  EXPECT_NE(cv::countNonZero(contourImage.reshape(1) != 0), 0);
  EXPECT_EQ(record.contourImage.data, contourImage.data);

  const uchar* fLabelsData = record.fLabels.data;
  const uchar* overlayData = record.labelsOnContourImage.data;
  interactiveImageSegmentation(cv::EVENT_LBUTTONUP, 1, 2, 0, &record);
  interactiveImageSegmentation(cv::EVENT_MOUSEMOVE, 5, 2, 0, &record);
  EXPECT_EQ(record.fLabels.data, fLabelsData);
  EXPECT_EQ(record.labelsOnContourImage.data, overlayData);
}

TEST_F(InteractiveSegmentation, ForegroundAndBackgroundSeedsMeetHalfWay) {
  click(cv::EVENT_LBUTTONDOWN, 0, 0);
  click(cv::EVENT_RBUTTONDOWN, 8, 3);
  EXPECT_TRUE(sameMat(record.Labels, (cv::Mat_<int>(3, 1) << 1, 0, 2)));
  EXPECT_TRUE(sameMat(record.fLabels, (cv::Mat_<float>(3, 2) << 1, 0, 0.5f, 0.5f, 0, 1)));
  // Exactly one half is not foreground; the repaint starts from the contour view, not from the
  // all-red overlay of the first click.
  EXPECT_EQ(overlayOfSegment(1), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(overlayOfSegment(2), contourOfSegment(2));
  EXPECT_EQ(overlayOfSegment(3), contourOfSegment(3));
}

TEST_F(InteractiveSegmentation, LaterPressOnTheSameSegmentOverwritesItsSeed) {
  click(cv::EVENT_RBUTTONDOWN, 4, 0);
  EXPECT_EQ(record.Labels.at<int>(1), 2);
  EXPECT_EQ(overlayOfSegment(2), contourOfSegment(2));
  click(cv::EVENT_LBUTTONDOWN, 5, 3);
  EXPECT_TRUE(sameMat(record.Labels, (cv::Mat_<int>(3, 1) << 0, 1, 0)));
  EXPECT_EQ(overlayOfSegment(2), cv::Vec3b(0, 0, 255));

  // The same press again recomputes the same soft labels.
  click(cv::EVENT_RBUTTONDOWN, 7, 0);
  const cv::Mat before = record.fLabels.clone();
  click(cv::EVENT_RBUTTONDOWN, 7, 0);
  EXPECT_TRUE(sameMat(record.fLabels, before));
  EXPECT_TRUE(sameMat(record.fLabels, (cv::Mat_<float>(3, 2) << 1, 0, 1, 0, 0, 1)));
}

TEST_F(InteractiveSegmentation, AnOverlayHeldElsewhereKeepsItsPixels) {
  click(cv::EVENT_LBUTTONDOWN, 0, 0);
  const cv::Mat kept = record.labelsOnContourImage;  // e.g. a picture saved by an evaluation
  const cv::Mat keptPixels = kept.clone();
  click(cv::EVENT_RBUTTONDOWN, 8, 0);
  EXPECT_TRUE(sameMat(kept, keptPixels));
  EXPECT_NE(record.labelsOnContourImage.data, kept.data);
  EXPECT_EQ(overlayOfSegment(3), contourOfSegment(3));
  // Nobody holds the current overlay: the next click draws into its buffer, with the same result
  // as a fresh drawing.
  const uchar* buffer = record.labelsOnContourImage.data;
  click(cv::EVENT_RBUTTONDOWN, 4, 0);
  EXPECT_EQ(record.labelsOnContourImage.data, buffer);
  EXPECT_EQ(overlayOfSegment(1), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(overlayOfSegment(2), contourOfSegment(2));
  EXPECT_EQ(overlayOfSegment(3), contourOfSegment(3));
}

TEST_F(InteractiveSegmentation, PressesOffTheLabelMapAreIgnored) {
  struct Position {
    int x, y;
  };
  for (const Position& p : {Position{-1, 0}, Position{0, -1}, Position{9, 0}, Position{0, 4},
                            Position{9, 4}, Position{INT_MAX, INT_MAX}, Position{INT_MIN, 2}}) {
    for (int event : {cv::EVENT_LBUTTONDOWN, cv::EVENT_RBUTTONDOWN}) {
      interactiveImageSegmentation(event, p.x, p.y, 0, &record);
      EXPECT_FALSE(applyClick(record, event, p.x, p.y)) << p.x << "," << p.y;
      expectUntouched();
    }
  }
  interactiveImageSegmentation(cv::EVENT_LBUTTONDOWN, 0, 0, 0, nullptr);
}

TEST_F(InteractiveSegmentation, PressesOnNumbersOutsideTheSegmentsAreIgnored) {
  segmentation.at<int>(0, 0) = 0;
  segmentation.at<int>(0, 8) = 4;  // m is 3: no row of Labels for segment 4
  segmentation.at<int>(3, 8) = -2;
  for (int x : {0, 8}) {
    EXPECT_FALSE(applyClick(record, cv::EVENT_LBUTTONDOWN, x, 0));
    EXPECT_FALSE(applyClick(record, cv::EVENT_RBUTTONDOWN, x, 0));
  }
  EXPECT_FALSE(applyClick(record, cv::EVENT_LBUTTONDOWN, 8, 3));
  expectUntouched();

  // An empty record (nothing filled in yet) has no segment anywhere.
  ImIntSeg empty;
  EXPECT_FALSE(applyClick(empty, cv::EVENT_LBUTTONDOWN, 0, 0));
  interactiveImageSegmentation(cv::EVENT_LBUTTONDOWN, 0, 0, 0, &empty);
  EXPECT_TRUE(empty.fLabels.empty());
  EXPECT_EQ(empty.numOfClasses, 0);
}

}  // namespace
}  // namespace pollendrift
