/*
 * Segments a photo at reduced size and carries the labels back to full size. The numbering is done
 * last, on the full-size map, so that the order and the count describe what the caller receives.
 */
#include "segmentation/working_scale.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "segmentation/felzenszwalb.hpp"
#include "segmentation/label_maps.hpp"

namespace pollendrift {

double workingScaleFactor(cv::Size size, double workingPixels) {
  const double pixels = static_cast<double>(size.width) * static_cast<double>(size.height);
  if (pixels <= 0.0 || workingPixels <= 0.0) return 1.0;
  // The factor applies to both sides, hence the square root: 4000 x 3000 pixels with a target of
  // 750000 give sqrt(0.0625) = 0.25, that is 1000 x 750.
  return std::min(1.0, std::sqrt(workingPixels / pixels));
}

cv::Mat segmentAtWorkingScale(const cv::Mat& photo, double workingPixels, float sigma, float k,
                              int minSize, int* m) {
  // Set before any return, so a refused photo leaves 0.
  if (m != nullptr) *m = 0;
  const double factor = workingScaleFactor(photo.size(), workingPixels);
  cv::Mat small = photo;
  if (factor < 1.0 && photo.type() == CV_8UC3) {
    // A very thin photo could round to a side of 0, which resize does not accept.
    const cv::Size size(std::max(1, static_cast<int>(std::lround(photo.cols * factor))),
                        std::max(1, static_cast<int>(std::lround(photo.rows * factor))));
    if (size != photo.size()) cv::resize(photo, small, size, 0.0, 0.0, cv::INTER_AREA);
  }
  cv::Mat labels = felzenszwalb_segment(small, sigma, k, minSize, nullptr);
  if (labels.empty()) return labels;
  if (labels.size() != photo.size()) {
    cv::Mat full;
    // Nearest neighbour copies existing labels, where interpolation would mix them into numbers of
    // unrelated segments.
    cv::resize(labels, full, photo.size(), 0.0, 0.0, cv::INTER_NEAREST);
    labels = full;
  }
  const int count = sortSegmentNumbers(labels);
  if (m != nullptr) *m = count;
  return labels;
}

}  // namespace pollendrift
