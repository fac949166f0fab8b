// The clicks read the affinities in compressed rows; the dense W exists only for small graphs.
#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "app/interactive_segmentation.hpp"
#include "app/preparation.hpp"
#include "learning/harmonic.hpp"

namespace pollendrift {
namespace {

bool sameBits(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() &&
         (a.empty() || std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0);
}

// A pixel of every segment 1..m (index s), to click on.
std::vector<cv::Point> pixelPerSegment(const cv::Mat& segmentation, int m) {
  std::vector<cv::Point> pixel(static_cast<size_t>(m) + 1, cv::Point(-1, -1));
  for (int y = 0; y < segmentation.rows; ++y) {
    for (int x = 0; x < segmentation.cols; ++x) {
      cv::Point& p = pixel[segmentation.at<int>(y, x)];
      if (p.x < 0) p = cv::Point(x, y);
    }
  }
  return pixel;
}

TEST(applyClick, OnTheBundledPhotoGivesTheSoftLabelsOfTheDenseW) {
  const Preparation run = preparePhoto(cv::imread(POLLENDRIFT_SOURCE_DIR "/data/coffee.png"));
  ASSERT_GT(run.m, 1);
  ASSERT_LE(run.m, kDenseAffinityLimit);
  ASSERT_EQ(run.W.size(), cv::Size(run.m, run.m));
  EXPECT_EQ(run.affinity.m, run.m);
  // The compressed rows are the non-zeros of W, row by row.
  const SparseAffinity fromW = sparseAffinityOf(run.W);
  EXPECT_EQ(fromW.rowStart, run.affinity.rowStart);
  EXPECT_EQ(fromW.cols, run.affinity.cols);
  EXPECT_EQ(fromW.values, run.affinity.values);

  const std::vector<cv::Point> pixel = pixelPerSegment(run.segmentation, run.m);
  const std::unique_ptr<ImIntSeg> record = makeImIntSeg(run);
  std::mt19937 random(4);
  for (int click = 0; click < 12; ++click) {
    const int s = 1 + static_cast<int>(random() % static_cast<unsigned>(run.m));
    const int event = click % 3 == 2 ? cv::EVENT_RBUTTONDOWN : cv::EVENT_LBUTTONDOWN;
    ASSERT_TRUE(applyClick(*record, event, pixel[s].x, pixel[s].y));
    testing::internal::CaptureStdout();
    const cv::Mat dense = harmonicSemiSupervised(run.W, record->Labels, NUM_OF_CLASSES);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sameBits(record->fLabels, dense)) << "click " << click;
  }
}

TEST(preparePhoto, AboveTheLimitTheRecordHoldsNoDenseWAndClicksStillWork) {
  // Tiles of two pixels in random colours, unsmoothed and with k = 0: every tile is a segment,
  // 10000 of them, each linked to the tiles right of and below it.
  cv::Mat tiles(100, 100, CV_8UC3);
  cv::RNG(9).fill(tiles, cv::RNG::UNIFORM, 0, 256);
  cv::Mat noise;
  cv::resize(tiles, noise, cv::Size(200, 100), 0, 0, cv::INTER_NEAREST);
  Recipe fine;
  fine.segmentationSigma = 0.0F;
  fine.segmentationK = 0.0F;
  fine.segmentationMinSize = 1;
  const Preparation run = preparePhoto(noise, fine);
  ASSERT_EQ(run.m, 10000);
  ASSERT_GT(run.m, kDenseAffinityLimit);
  EXPECT_FALSE(run.tooLarge);
  EXPECT_TRUE(run.W.empty());
  EXPECT_EQ(run.affinity.m, run.m);
  EXPECT_EQ(run.affinity.cols.size(), run.spatialMatrix.nzcount());
  EXPECT_EQ(run.contourImage.size(), noise.size());

  const std::unique_ptr<ImIntSeg> record = makeImIntSeg(run);
  EXPECT_TRUE(record->W.empty());
  ASSERT_TRUE(applyClick(*record, cv::EVENT_LBUTTONDOWN, 10, 10));
  ASSERT_TRUE(applyClick(*record, cv::EVENT_RBUTTONDOWN, 190, 90));
  ASSERT_EQ(record->fLabels.size(), cv::Size(NUM_OF_CLASSES, run.m));
  const int first = run.segmentation.at<int>(10, 10), second = run.segmentation.at<int>(90, 190);
  EXPECT_EQ(record->fLabels.at<float>(first - 1, 0), 1.f);
  EXPECT_EQ(record->fLabels.at<float>(second - 1, 1), 1.f);
  // Every segment reaches a seed on a connected grid: each row of soft labels sums to one.
  cv::Mat sums;
  cv::reduce(record->fLabels, sums, 1, cv::REDUCE_SUM);
  EXPECT_LE(cv::norm(sums, cv::Mat::ones(run.m, 1, CV_32F), cv::NORM_INF), 1e-4);
  const cv::Mat mask = currentMask(*record);
  EXPECT_EQ(mask.size(), noise.size());
  EXPECT_EQ(mask.at<int>(10, 10), 1);
  EXPECT_EQ(mask.at<int>(90, 190), 0);
  EXPECT_EQ(record->labelsOnContourImage.size(), noise.size());
}

}  // namespace
}  // namespace pollendrift
