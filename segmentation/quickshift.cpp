#include "segmentation/quickshift.hpp"

#include <vl/quickshift.h>

#include <cmath>
#include <iostream>
#include <memory>

#include "segmentation/label_maps.hpp"

namespace pollendrift {

namespace {

// The filling loop steps three bytes per pixel, so any other layout would be read out of bounds.
bool isThreeByteColour(const cv::Mat& image, const char* caller) {
  if (image.dims == 2 && image.type() == CV_8UC3) return true;
  std::cout << caller << ": the image should have exactly three 8-bit channels" << std::endl;
  return false;
}

struct QuickshiftDeleter {
  void operator()(VlQS* q) const { vl_quickshift_delete(q); }
};

}  // namespace

std::vector<double> quickshiftSamples(const cv::Mat& inputImage) {
  if (!isThreeByteColour(inputImage, "quickshiftSamples")) return {};
  const int height = inputImage.rows;
  const int width = inputImage.cols;
  std::vector<double> samples;
  samples.reserve(static_cast<size_t>(height) * width * 3);
  // VLFeat reads MATLAB's layout: planes red, green, blue, each stored column by column.
  for (int k = 2; k >= 0; --k) {
    for (int j = 0; j < width; ++j) {
      for (int i = 0; i < height; ++i) samples.push_back(inputImage.ptr<uchar>(i)[3 * j + k]);
    }
  }
  return samples;
}

cv::Mat meanShiftSegmentation(const cv::Mat& inputImage, double kernel_size, double max_dist) {
  if (!isThreeByteColour(inputImage, "meanShiftSegmentation")) return cv::Mat();
  if (!(std::isfinite(kernel_size) && kernel_size > 0) ||
      !(std::isfinite(max_dist) && max_dist >= 0)) {
    std::cout << "meanShiftSegmentation: the kernel size should be positive and the maximum "
                 "distance non-negative, both finite"
              << std::endl;
    return cv::Mat();
  }
  const int height = inputImage.rows;
  const int width = inputImage.cols;
  if (height == 0 || width == 0) return cv::Mat(height, width, CV_32S);

  const std::vector<double> samples = quickshiftSamples(inputImage);
  std::unique_ptr<VlQS, QuickshiftDeleter> quickshift(
      vl_quickshift_new(samples.data(), height, width, 3));
  vl_quickshift_set_kernel_size(quickshift.get(), kernel_size);
  vl_quickshift_set_max_dist(quickshift.get(), max_dist);
  vl_quickshift_process(quickshift.get());
  // The parent array belongs to the quick shift object, so it is converted before deletion.
  return parents2segmentation(vl_quickshift_get_parents(quickshift.get()), height, width);
}

}  // namespace pollendrift
