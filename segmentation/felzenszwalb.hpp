// Felzenszwalb-Huttenlocher over-segmentation of a colour photo into superpixels.
#pragma once

#include <opencv2/core.hpp>

namespace pollendrift {

/// Label map (CV_32S, the input's rows x cols) of the graph segmentation of a CV_8UC3 B, G, R
/// image: each channel smoothed with `sigma`, pixels joined to their 8 neighbours by the colour
/// distance of the smoothed pixels, merged with scale constant `c`, components below `min_size`
/// pixels merged into a neighbour. Segments are numbered 1..*num_ccs in raster order of first
/// appearance. An image without pixels gives an empty map and *num_ccs = 0. A non-continuous
/// CV_8UC3 matrix (a region of a larger image) is segmented like a continuous copy. Any other
/// type, or an image of 2^30 pixels or more, prints one line and gives an empty map with
/// *num_ccs = 0.
/// `num_ccs` may be null.
cv::Mat felzenszwalb_segment(const cv::Mat& inputImage, float sigma, float c, int min_size,
                             int* num_ccs);

}  // namespace pollendrift
