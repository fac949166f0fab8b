// Cutting one superpixel in two along the way its pixels are reached from two groups of clicks.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace pollendrift {

/// Splits segment `label` of the CV_32S label map `segmentation` in place: every pixel of the
/// segment gets the geodesic distance, 8-connected inside the segment with a step costing its
/// length (1 or sqrt 2) times the mean of 1 + cost of its two pixels (`cost` CV_32F, the map's
/// size), to the nearest pixel of `keep` and to the nearest of `move` (both (column, row)
/// points; those outside the segment are ignored). Pixels strictly nearer to `move` get
/// `newLabel`; ties and pixels that neither group reaches stay. Only the pixels inside `area`
/// (the segment's bounding box or larger) are looked at. Returns the raster indices of the pixels
/// that changed, in raster order; nothing changes for mismatched types or sizes, a newLabel equal
/// to `label`, or an empty `move`.
std::vector<int> splitSegmentGeodesically(cv::Mat& segmentation, int label, int newLabel,
                                          const cv::Mat& cost, cv::Rect area,
                                          const std::vector<cv::Point>& keep,
                                          const std::vector<cv::Point>& move);

}  // namespace pollendrift
