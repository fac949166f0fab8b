// The pixel step after a superpixel labelling: near the boundary between object and background
// superpixels, each pixel decides by its own colour as well as by its superpixel's score.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace pollendrift {

/// Object share r(b) = P_f(b) / (P_f(b) + P_b(b)) of every colour cell b, with
/// P_c(b) = (h_c(b) + 1) / (sum of h_c + cells) the smoothed colour model of the object and the
/// background counts (both of the same length, the number of cells). Lengths that differ give an
/// empty vector.
std::vector<float> objectColourShare(const std::vector<double>& objectCounts,
                                     const std::vector<double>& backgroundCounts);

/// How the pixel step decides: within `bandRadius` pixels (chessboard distance) of a pixel of
/// the other class in the superpixel mask, a pixel is object when superpixelWeight * score of
/// its superpixel + (1 - superpixelWeight) * share of its colour cell > 0.5; then the median of
/// a medianSize x medianSize window (odd; 1 or below for none; clipped at the photo's edges,
/// where a tie keeps the pixel's decision) replaces the band's pixels.
struct BoundaryRefinement {
  int bandRadius = 6;
  double superpixelWeight = 0.5;
  int medianSize = 5;
};

/// The refined 0/1 mask (CV_8U, the label map's size) of the CV_32S label map `segmentation`
/// (segments 1..score.size(), score[s-1] the object score of segment s, object above 0.5) with
/// the CV_32S colour cell map `cells` of the same size and `share` per cell. Pixels of segments
/// outside the scores count as background. Mismatched types or sizes, or a cell outside `share`,
/// give the unrefined superpixel mask (or an empty matrix when even that cannot be made).
cv::Mat refineBoundary(const cv::Mat& segmentation, const std::vector<float>& score,
                       const cv::Mat& cells, const std::vector<float>& share,
                       const BoundaryRefinement& settings);

/// The same, drawn into `mask`, whose buffer is reused when nothing else holds it (a fresh
/// 12-megapixel buffer costs more in page faults than the step itself).
void refineBoundary(const cv::Mat& segmentation, const std::vector<float>& score,
                    const cv::Mat& cells, const std::vector<float>& share,
                    const BoundaryRefinement& settings, cv::Mat& mask);

}  // namespace pollendrift
