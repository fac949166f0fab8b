/*
 * Runs the bundled photo, an empty photo and small generated PNGs through photo loading and
 * preparation. For the bundled photo the checks follow the data: pixels become numbered segments,
 * segments get histograms and neighbour links, and those links give the weight matrix W. Two
 * hand-set seeds then go through the harmonic solver, which shows that the prepared matrices work
 * together as its input. The generated files are written below the build directory and read back
 * to check the conversion to 8-bit colour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "app/photo_files.hpp"
#include "app/preparation.hpp"
#include "common/global.hpp"
#include "learning/harmonic.hpp"

namespace pollendrift {
namespace {

namespace fs = std::filesystem;

TEST(preparePhoto, SegmentsAndNumbersTheBundledPhoto) {
  const cv::Mat photo = readPhoto(POLLENDRIFT_SOURCE_DIR "/data/coffee.png");
  ASSERT_EQ(photo.type(), CV_8UC3);
  const Preparation run = preparePhoto(photo);
  EXPECT_EQ(run.inputImage.data, photo.data);  // shared, not copied
  ASSERT_EQ(run.segmentation.type(), CV_32S);
  EXPECT_EQ(run.segmentation.size(), photo.size());
  EXPECT_GT(run.m, 1);
  EXPECT_EQ(run.m, run.num_ccs);
  // With the highest label equal to m and the top-left pixel in segment 1, labels count from 1, so
  // segment s belongs to row s - 1 of the per-segment matrices.
  EXPECT_EQ(matrixMaxValue<int>(run.segmentation), run.m);
  EXPECT_EQ(run.segmentation.at<int>(0, 0), 1);
}

TEST(preparePhoto, BuildsTheAffinityGraphOfTheBundledPhoto) {
  const Preparation run = preparePhoto(readPhoto(POLLENDRIFT_SOURCE_DIR "/data/coffee.png"));
  const int m = run.m;
  ASSERT_GT(m, 1);
  EXPECT_EQ(m, run.num_ccs);

  ASSERT_EQ(run.featureVectors.size(), static_cast<size_t>(m));
  for (const std::vector<float>& histogram : run.featureVectors) {
    // 4096 is 16 x 16 x 16, one bin for each combination of 16 levels per colour channel.
    ASSERT_EQ(histogram.size(), 4096u);
    EXPECT_NEAR(cv::sum(cv::Mat(histogram))[0], 1.0, 1e-4);
  }
  ASSERT_EQ(run.adjacencyMatrix.dims(), 2);
  EXPECT_EQ(run.adjacencyMatrix.size(0), m);
  EXPECT_EQ(run.adjacencyMatrix.type(), CV_32S);
  EXPECT_GT(run.adjacencyMatrix.nzcount(), 0u);
  EXPECT_EQ(run.spatialMatrix.nzcount(), run.adjacencyMatrix.nzcount());
  EXPECT_EQ(run.spatialMatrix.type(), CV_32F);

  ASSERT_EQ(run.W.type(), CV_32F);
  ASSERT_EQ(run.W.size(), cv::Size(m, m));
  EXPECT_EQ(cv::norm(run.W, run.W.t(), cv::NORM_INF), 0.0);  // symmetric element for element
  EXPECT_EQ(cv::countNonZero(run.W.diag()), 0);
  EXPECT_EQ(static_cast<size_t>(cv::countNonZero(run.W)), run.spatialMatrix.nzcount());
  double lowest = 0, highest = 0;
  // The mask leaves out the zeros of unlinked pairs; otherwise the minimum would be 0 and the
  // lower bound of exp(-2), about 0.135, would fail.
  cv::minMaxLoc(run.W, &lowest, &highest, nullptr, nullptr, run.W != 0);
  EXPECT_GE(lowest, std::exp(-2.f));
  EXPECT_LE(highest, 1.0);

  ASSERT_EQ(run.Labels.type(), CV_32S);
  // cv::Size takes width first, so this is one column of m rows.
  EXPECT_EQ(run.Labels.size(), cv::Size(1, m));
  EXPECT_EQ(cv::countNonZero(run.Labels), 0);
  ASSERT_EQ(run.fLabels.type(), CV_32F);
  EXPECT_EQ(run.fLabels.size(), cv::Size(2, m));
  EXPECT_EQ(cv::countNonZero(run.fLabels), 0);

  // The graph carries two seeds to every segment: each row of soft labels sums to one.
  cv::Mat Labels = run.Labels.clone();
  // Zero means unlabelled, so only the first and last segments carry a class; m > 1 keeps them on
  // different rows.
  Labels.at<int>(0) = 1;
  Labels.at<int>(m - 1) = 2;
  testing::internal::CaptureStdout();
  const cv::Mat fLabels = harmonicSemiSupervised(run.W, Labels, NUM_OF_CLASSES);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  cv::Mat rowSums;
  cv::reduce(fLabels, rowSums, 1, cv::REDUCE_SUM);
  EXPECT_LE(cv::norm(rowSums, cv::Mat::ones(m, 1, CV_32F), cv::NORM_INF), 1e-4);
}

TEST(preparePhoto, EmptyPhotoHasNoSegments) {
  const Preparation run = preparePhoto(cv::Mat());
  EXPECT_TRUE(run.segmentation.empty());
  EXPECT_EQ(run.m, 0);
  EXPECT_EQ(run.num_ccs, 0);
  EXPECT_TRUE(run.featureVectors.empty());
  EXPECT_EQ(run.W.size(), cv::Size(0, 0));
  EXPECT_EQ(run.Labels.size(), cv::Size(1, 0));
  EXPECT_EQ(run.fLabels.size(), cv::Size(2, 0));
}

TEST(readPhoto, ConvertsGreyDeepAndFourChannelFilesToEightBitColour) {
  const fs::path folder = fs::path(POLLENDRIFT_BINARY_DIR) / "test_read_photo";
  fs::create_directories(folder);
  cv::Mat grey(3, 4, CV_8U, cv::Scalar(77));
  cv::Mat deep(3, 4, CV_16UC3, cv::Scalar(1000, 20000, 65535));
  // Alpha 0 shows that the fourth channel is dropped, not blended: the colour must come back as
  // 10, 20, 30.
  cv::Mat rgba(3, 4, CV_8UC4, cv::Scalar(10, 20, 30, 0));
  struct Case {
    const char* name;
    cv::Mat image;
    cv::Vec3b pixel;
  } cases[] = {{"grey.png", grey, {77, 77, 77}},
               {"deep.png", deep, {1000 >> 8, 20000 >> 8, 255}},
               {"rgba.png", rgba, {10, 20, 30}}};
  for (const Case& k : cases) {
    const std::string file = (folder / k.name).string();
    ASSERT_TRUE(cv::imwrite(file, k.image)) << k.name;
    const cv::Mat photo = readPhoto(file);
    ASSERT_EQ(photo.type(), CV_8UC3) << k.name;
    EXPECT_EQ(photo.size(), cv::Size(4, 3)) << k.name;
    EXPECT_EQ(photo.at<cv::Vec3b>(2, 3), k.pixel) << k.name;
  }
}

}  // namespace
}  // namespace pollendrift
