// Superpixels found on a small copy of a large photo, so that the region graph (and with it the
// cost of a click) does not grow with the photo's pixel count.
#pragma once

#include <opencv2/core.hpp>

namespace pollendrift {

/// The factor, never above 1, that brings a photo of `size` to about `workingPixels` pixels:
/// min(1, sqrt(workingPixels / pixels)); 1 for a photo without pixels or a non-positive target.
double workingScaleFactor(cv::Size size, double workingPixels);

/// Label map (CV_32S, the photo's size, segments 1..*m in raster order of first appearance) of
/// felzenszwalb_segment(sigma, k, minSize) run on a copy of the CV_8UC3 photo shrunk by
/// workingScaleFactor (area averaging) and brought back to the photo's size by nearest
/// neighbour. A photo already at or below the working size is segmented as it is. What
/// felzenszwalb_segment refuses gives an empty map and *m = 0. `m` may be null.
cv::Mat segmentAtWorkingScale(const cv::Mat& photo, double workingPixels, float sigma, float k,
                              int minSize, int* m);

}  // namespace pollendrift
