/*
 * Builds small label maps and colour images in memory, checking the requested size before anything
 * is allocated. The two image makers draw from the shared rand() sequence, so their content
 * depends on the seed and on all earlier draws, and changing the order of their loops changes the
 * pictures.
 */
#include "segmentation/synthetic_inputs.hpp"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace pollendrift {

namespace {

// OpenCV throws on negative sizes, and nothing would catch it.
bool validSize(int height, int width, const char* caller) {
  if (height >= 0 && width >= 0) return true;
  std::cout << caller << ": height and width should not be negative" << std::endl;
  return false;
}

// Maps a draw in 0..2147483647 linearly onto 200..255: 0 gives 200, 1073741824 gives 200 +
// round(27.5) = 228, and the largest draw gives 255.
uchar noiseValue() {
  const double r = std::rand();
  return static_cast<uchar>(200 + static_cast<int>(std::round(55.0 * r / 2147483647.0)));
}

// The product is taken modulo 2^32 as unsigned arithmetic, which is well defined, unlike a
// signed overflow.
uchar randomByte() { return static_cast<uchar>(static_cast<unsigned>(std::rand()) * 255u); }

}  // namespace

cv::Mat segmentationForTest12(int height, int width) {
  if (!validSize(height, width, "segmentationForTest12")) return cv::Mat();
  cv::Mat segmentation(height, width, CV_32S, cv::Scalar(2));
  // The map starts as all 2 and its left part is overwritten: width 5 gives columns 0..1 the label
  // 1, and width 1 leaves the range empty.
  segmentation.colRange(0, width / 2).setTo(1);
  return segmentation;
}

cv::Mat segmentationForTest22(int height, int width) {
  if (!validSize(height, width, "segmentationForTest22")) return cv::Mat();
  cv::Mat segmentation(height, width, CV_32S);
  const int hh = height / 2;
  const int hw = width / 2;
  // The matrix is created without values, so the four blocks must cover it completely. A size of 5
  // x 3 splits at row 2 and column 1, leaving the larger parts below and to the right.
  segmentation(cv::Range(0, hh), cv::Range(0, hw)).setTo(1);
  segmentation(cv::Range(0, hh), cv::Range(hw, width)).setTo(2);
  segmentation(cv::Range(hh, height), cv::Range(0, hw)).setTo(3);
  segmentation(cv::Range(hh, height), cv::Range(hw, width)).setTo(4);
  return segmentation;
}

cv::Mat noisyImageForTestRedBlueRedBlue(int height, int width) {
  if (!validSize(height, width, "noisyImageForTestRedBlueRedBlue")) return cv::Mat();
  const int q = width / 4;
  // A width of 10 gives q = 2 and an image of 8 columns, so the stripes are equally wide.
  cv::Mat image(height, 4 * q, CV_8UC3, cv::Scalar::all(0));
  const int noisyChannel[4] = {2, 0, 2, 0};  // red, blue, red, blue
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < q; ++j) {
      for (int stripe = 0; stripe < 4; ++stripe) {
        image.at<cv::Vec3b>(i, stripe * q + j)[noisyChannel[stripe]] = noiseValue();
      }
    }
  }
  return image;
}

cv::Mat getRandomImage(const int height, const int width) {
  if (!validSize(height, width, "getRandomImage")) return cv::Mat();
  cv::Mat image(height, width, CV_8UC3);
  for (int i = 0; i < height; ++i) {
    uchar* row = image.ptr<uchar>(i);
    // Counts bytes, not pixels. A draw of 3 gives 765, whose low byte is 253.
    for (int j = 0; j < 3 * width; ++j) row[j] = randomByte();
  }
  return image;
}

}  // namespace pollendrift
