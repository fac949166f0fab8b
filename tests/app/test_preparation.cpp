#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "app/photo_files.hpp"
#include "app/preparation.hpp"
#include "common/global.hpp"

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
  EXPECT_EQ(matrixMaxValue<int>(run.segmentation), run.m);
  EXPECT_EQ(run.segmentation.at<int>(0, 0), 1);
}

TEST(preparePhoto, EmptyPhotoHasNoSegments) {
  const Preparation run = preparePhoto(cv::Mat());
  EXPECT_TRUE(run.segmentation.empty());
  EXPECT_EQ(run.m, 0);
  EXPECT_EQ(run.num_ccs, 0);
}

TEST(readPhoto, ConvertsGreyDeepAndFourChannelFilesToEightBitColour) {
  const fs::path folder = fs::path(POLLENDRIFT_BINARY_DIR) / "test_read_photo";
  fs::create_directories(folder);
  cv::Mat grey(3, 4, CV_8U, cv::Scalar(77));
  cv::Mat deep(3, 4, CV_16UC3, cv::Scalar(1000, 20000, 65535));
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
