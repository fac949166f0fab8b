// Centroids of the segments of a label map.
#pragma once

#include <opencv2/core.hpp>
#include <utility>
#include <vector>

namespace pollendrift {

/// Centroid of each segment of a CV_32S label map numbered 1..m (m = its largest number): element
/// s-1 is (mean row, mean column) of segment s's pixels, (0, 0) for a segment without pixels,
/// which is reported with the line "Segment <s> is empty!!!". Pixels numbered below 1 are left
/// out (reported once). A map that is not single-channel CV_32S or has no positive number prints
/// one line and returns an empty vector.
std::vector<std::pair<double, double>> getSegmentCenters(const cv::Mat& segmentation);

}  // namespace pollendrift
