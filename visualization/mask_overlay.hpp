// The overlay of a mask of pixels (rather than of superpixel scores) on the contour picture.
#pragma once

#include <opencv2/core.hpp>

namespace pollendrift {

/// Draws into `answer` (CV_8UC3, the contour picture's size; its buffer reused when it has that
/// shape already) the CV_8UC3 `contourImage` with every pixel where the single-channel CV_8U or
/// CV_32S `mask` of its size is non-zero tinted as labelsOnContourImage tints an uncertain object
/// segment: 100 taken from blue and green, 150 added to red, saturating. The boundaries below
/// stay visible. The caller makes sure nobody else reads that buffer. Returns false, leaving
/// `answer` as it was, for inputs of other types or sizes.
bool drawMaskOverlay(const cv::Mat& contourImage, const cv::Mat& mask, cv::Mat& answer);

}  // namespace pollendrift
