// Label maps: CV_32S segment numbers per pixel, numbered 1..m in raster order of first appearance.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "segmentation/disjoint_set.hpp"

namespace pollendrift {

/// Renumbers the CV_32S map in place to 1..m in raster order of first appearance; returns m
/// (0 for a map without pixels).
int sortSegmentNumbers(cv::Mat& segmentation);

/// Renumbers the CV_32S map in place to 1..m in raster order of first appearance, where every
/// value v satisfies 0 <= v - minValue < range (a flat table of `range` entries stands for the
/// values); returns m. The work is shared out over OpenCV's threads and the result is the same
/// for any number of them.
int numberByFirstAppearance(cv::Mat& segmentation, int minValue, size_t range);

/// Label map (CV_32S, height x width) of a forest with height*width elements. Pixel (X, Y) is
/// element Y*width + X, or X*height + Y when `widthFirst` is true. Shortens links in `u`.
cv::Mat universe2segmentation(universe* u, int height, int width, bool widthFirst);

/// Set number (from 1, in order of first appearance) of each element 0..length-1 of `u`.
std::vector<int> universe2segmentation(universe* u, int length);

/// Label map from a column-major parent array of height*width entries (a root names itself);
/// every tree becomes one segment.
cv::Mat parents2segmentation(const int* parents, int height, int width);

}  // namespace pollendrift
