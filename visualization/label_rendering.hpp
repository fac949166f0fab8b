// Pictures and masks made from the matrices of a labelling run: the contour view, the soft-label
// overlay shown in the window, the final 0/1 mask, and a blue-to-red colour scale.
#pragma once

#include <opencv2/core.hpp>

namespace pollendrift {

/// Blue-to-red picture (CV_8UC3, the input's size, green always 0) of a single-channel CV_32S
/// matrix: with s = 255 / max, element v becomes blue = 255 - x, red = x for x = floor(v * s),
/// each kept as its low eight bits. A maximum of 0 or below has no usable scale and gives an
/// all-blue (255, 0, 0) picture. An empty input gives an empty result; another type prints
/// "myImagesc: ..." and gives an empty result.
cv::Mat myImagesc(const cv::Mat& inputMatrix);

/// Contour view: a CV_8U picture of image.rows x image.cols, 0 except on the boundary pixels of
/// `segmentation` (see getContours), which hold trunc(255 * affinity) (low eight bits) of the
/// pixel's segment and the first differing segment of its 3 x 3 window, read from the CV_32F
/// `spatialMatrix` (segment s at index s - 1); a pair without stored element, or with a value
/// that is not a number, leaves the pixel 0. `segmentation` must be CV_32S of the image's size
/// and `spatialMatrix` two-dimensional CV_32F; otherwise the function prints
/// "getSpatialOnContours: ..." and returns an empty matrix.
cv::Mat getSpatialOnContours(const cv::Mat& image, const cv::Mat& segmentation,
                             const cv::SparseMat& spatialMatrix);

/// Label overlay (CV_8UC3, the size of `contourImage`): with f = fLabels(segment - 1, 0), a
/// pixel is pure red (0, 0, 255) when f > 0.99, the contour pixel with 100 taken from blue and
/// green and 150 added to red (saturating) when 0.5 < f <= 0.99, and the contour pixel unchanged
/// otherwise, also when f is not a number or the segment number lies outside 1..fLabels.rows.
/// Needs a CV_8UC3 `contourImage`, a CV_32S `segmentation` of its size and a CV_32F `fLabels`;
/// otherwise prints "labelsOnContourImage: ..." and returns an empty matrix.
cv::Mat labelsOnContourImage(const cv::Mat& contourImage, const cv::Mat& segmentation,
                             const cv::Mat& fLabels);

/// labelsOnContourImage drawn into `answer`, whose buffer is reused when it already is a
/// CV_8UC3 matrix of the contour image's size (a fresh 12-megapixel picture costs more in page
/// faults than the drawing). The caller makes sure nobody else reads that buffer; a buffer of one
/// of the inputs is never drawn over. Returns false, after the same message, where
/// labelsOnContourImage returns an empty matrix; `answer` is then left as it was.
bool drawLabelsOnContourImage(const cv::Mat& contourImage, const cv::Mat& segmentation,
                              const cv::Mat& fLabels, cv::Mat& answer);

/// 0/1 mask (CV_32S, the size of `segmentation`): 1 where fLabels(segment - 1, 0) > 0.5, 0
/// elsewhere, also for segment numbers outside 1..fLabels.rows. Needs a CV_32S `segmentation`
/// and a CV_32F `fLabels`; otherwise prints "labelsToMask: ..." and returns an empty matrix.
cv::Mat labelsToMask(const cv::Mat& segmentation, const cv::Mat& fLabels);

}  // namespace pollendrift
