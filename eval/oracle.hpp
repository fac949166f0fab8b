// The ceiling of any method that labels whole superpixels.
#pragma once

#include <opencv2/core.hpp>

namespace pollendrift {

/// Best object mask a label map allows: every segment becomes object when more of its pixels are
/// object than background in `groundTruth` (CV_8U, 255 object, 0 background, other values
/// ignored), background otherwise (ties and all-ignored segments included). `segmentation` is a
/// CV_32S label map of the same size with non-negative numbers. Returns CV_8U 0/1 of that size,
/// or an empty matrix when the sizes or types do not fit.
cv::Mat oracleMask(const cv::Mat& segmentation, const cv::Mat& groundTruth);

}  // namespace pollendrift
