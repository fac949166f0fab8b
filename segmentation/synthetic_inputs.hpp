// Synthetic label maps and colour images for trying segmentation code without image files.
#pragma once

#include <opencv2/core.hpp>

namespace pollendrift {

/// CV_32S height x width map of two segments side by side: 1 in columns 0..width/2-1, 2 in the
/// rest (the right one is wider for an odd width). Negative sizes print one line and give an empty
/// matrix; a zero size gives an empty matrix.
cv::Mat segmentationForTest12(int height, int width);

/// CV_32S height x width map of four segments in a 2 x 2 grid split at row height/2 and column
/// width/2: 1 and 2 above, 3 and 4 below. Negative sizes print one line and give an empty matrix.
cv::Mat segmentationForTest22(int height, int width);

/// CV_8UC3 (B, G, R) image of height x 4*(width/4) pixels: four stripes of width/4 columns, red,
/// blue, red, blue, each pixel's one non-zero channel a noise value 200 + round(55 * r / 2^31-1)
/// in 200..255 from a draw r of rand(). Draws go pixel by pixel in raster order, four per pixel
/// position, in the stripes' left-to-right order. The image is narrower than `width` when that is
/// not a multiple of 4, and has no columns below 4. Negative sizes print one line and give an
/// empty matrix.
cv::Mat noisyImageForTestRedBlueRedBlue(int height, int width);

/// CV_8UC3 height x width image whose bytes, in raster order and channel order 0, 1, 2 within a
/// pixel, are (255 * r) mod 256 for successive draws r of rand(). Negative sizes print one line
/// and give an empty matrix.
cv::Mat getRandomImage(const int height, const int width);

}  // namespace pollendrift
