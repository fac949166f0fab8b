// The preparation phase of a run: from the photo to its superpixels and everything the
// interactive labelling needs.
#pragma once

#include <opencv2/core.hpp>

namespace pollendrift {

// The main road's segmentation constants.
constexpr float SEGMENTATION_SIGMA = 0.4F;  // smoothing before the pixel graph is built
constexpr float SEGMENTATION_K = 100.0F;    // scale constant: larger gives larger segments
constexpr int SEGMENTATION_MIN_SIZE = 100;  // smallest segment kept, in pixels

/// The matrices of one run, in the order the preparation makes them.
struct Preparation {
  cv::Mat inputImage;    // the photo, CV_8UC3, B, G, R
  int num_ccs = 0;       // component count reported by the segmentation
  cv::Mat segmentation;  // CV_32S label map of the photo's size, segments 1..m in raster order
  int m = 0;             // number of segments
};

/// Runs the preparation on a CV_8UC3 photo (shared, not copied): segments it into superpixels
/// and numbers them. A photo that is not CV_8UC3 gets an empty label map and m = 0 (the
/// segmentation prints why).
Preparation preparePhoto(const cv::Mat& inputImage);

}  // namespace pollendrift
