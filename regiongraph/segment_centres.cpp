/*
 * Finds segment centroids in one pass that sums rows, columns and pixel counts per segment, then
 * divides; segment s uses slot s - 1 throughout.
 */
#include "regiongraph/segment_centres.hpp"

#include <iostream>

#include "common/global.hpp"

namespace pollendrift {

std::vector<std::pair<double, double>> getSegmentCenters(const cv::Mat& segmentation) {
  if (segmentation.dims != 2 || segmentation.type() != CV_32S) {
    std::cout << "getSegmentCenters: the label map should be a single-channel CV_32S matrix"
              << std::endl;
    return {};
  }
  const int m = matrixMaxValue<int>(segmentation);
  if (m < 1) {
    std::cout << "getSegmentCenters: the label map holds no positive segment number" << std::endl;
    return {};
  }
  // Sized by the largest number in the map, so s - 1 stays in range once numbers below 1 are
  // skipped.
  std::vector<double> cy(m, 0.0), cx(m, 0.0), ccount(m, 0.0);
  bool unnumbered = false;
  for (int i = 0; i < segmentation.rows; ++i) {
    const int* row = segmentation.ptr<int>(i);
    for (int j = 0; j < segmentation.cols; ++j) {
      const int s = row[j];
      if (s < 1) {
        unnumbered = true;
        continue;
      }
      cy[s - 1] += i;
      cx[s - 1] += j;
      ccount[s - 1] += 1;
    }
  }
  if (unnumbered) {
    std::cout << "getSegmentCenters: pixels numbered below 1 are left out" << std::endl;
  }
  std::vector<std::pair<double, double>> centres;
  centres.reserve(m);
  for (int s = 1; s <= m; ++s) {
    centres.emplace_back(0.0, 0.0);
    // A number missing between 1 and m has count 0, and dividing would give NaN. Pixels (0, 0) and
    // (0, 1) alone give the centre (0, 0.5).
    if (ccount[s - 1] != 0) {
      centres.back() = {cy[s - 1] / ccount[s - 1], cx[s - 1] / ccount[s - 1]};
    } else {
      std::cout << "Segment " << s << " is empty!!!" << std::endl;
    }
  }
  return centres;
}

}  // namespace pollendrift
