// Quick shift superpixels of a colour image, computed by VLFeat.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace pollendrift {

/// The samples VLFeat's quick shift reads for a CV_8UC3 (B, G, R) image: width*height*3 doubles,
/// the red plane, then green, then blue; inside a plane the rows of one column run first, so the
/// sample of row i, column j of plane p is at p*width*height + j*height + i. Bytes are not scaled.
/// Returns an empty vector (with a one-line message) for an image without exactly three 8-bit
/// channels.
std::vector<double> quickshiftSamples(const cv::Mat& inputImage);

/// Quick shift (not mean shift, despite the name) label map of a CV_8UC3 (B, G, R) image:
/// CV_32S, the image's height x width, segments numbered 1..m in raster order of first appearance.
/// `kernel_size` is the Gaussian kernel size and `max_dist` the largest distance to a parent, both
/// handed to VLFeat unchanged. An image without exactly three 8-bit channels, a kernel size that is
/// not positive and finite, or a maximum distance that is negative or not finite prints one line
/// and returns an empty matrix.
cv::Mat meanShiftSegmentation(const cv::Mat& inputImage, double kernel_size, double max_dist);

}  // namespace pollendrift
