// Link weights that adapt to the photo: how far apart the colours of two touching superpixels
// are (Bhattacharyya distance of their colour histograms) and how strong an edge runs along the
// contour between them (mean colour gradient), each measured against its median over the photo.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace pollendrift {

/// A colour histogram kept as counts of the cells that occur: `cells` ascending and distinct,
/// `counts[k]` the pixels of cell `cells[k]`, `total` their sum.
struct SparseHistogram {
  std::vector<int> cells;
  std::vector<int> counts;
  long total = 0;
};

/// Histograms of the segments 1..m of the CV_32S label map `segmentation` over the CV_32S colour
/// cell map `cells` (getColorHistogram) of the same size: element s-1 belongs to segment s (empty
/// when no pixel carries s). Numbers outside 1..m are skipped. Maps of other types or sizes give
/// an empty vector.
std::vector<SparseHistogram> sparseHistograms(const cv::Mat& cells, const cv::Mat& segmentation,
                                              int m);

/// Histogram of the pixels listed by their raster index in `pixels` of the cell map `cells`.
SparseHistogram sparseHistogramOf(const cv::Mat& cells, const std::vector<int>& pixels);

/// Bhattacharyya distance -ln max(1e-4, sum_b sqrt(p(b) q(b))) of the two histograms made
/// frequencies: 0 for equal ones, -ln 1e-4 (about 9.21) for disjoint or empty ones.
double bhattacharyyaDistance(const SparseHistogram& p, const SparseHistogram& q);

/// Colour gradient magnitude of a CV_8UC3 B, G, R photo, CV_32F of its size:
/// sqrt(sum over L, a, b of Sobel_x^2 + Sobel_y^2) / 8 on the float CIE Lab image (L in 0..100),
/// 3 x 3 Sobel kernels, borders reflected. Another type gives an empty matrix.
cv::Mat labGradientMagnitude(const cv::Mat& photo);

/// What the contour between two touching segments a < b of a label map holds: the number of
/// 4-neighbour pixel pairs with one pixel in each, and the sum over those pairs of the mean
/// gradient of their two pixels.
struct ContourStatistics {
  int a = 0;
  int b = 0;
  long pairs = 0;
  double gradientSum = 0.0;
  double meanGradient() const { return pairs > 0 ? gradientSum / static_cast<double>(pairs) : 0.0; }
};

/// ContourStatistics of every touching pair of segments of a CV_32S label map, over the CV_32F
/// `gradient` of the same size, ordered by (a, b). Only pixels inside `area` (clipped to the map)
/// are visited; a pair counts when its first pixel lies inside. Other types or sizes give an
/// empty vector.
std::vector<ContourStatistics> contourStatistics(const cv::Mat& segmentation,
                                                 const cv::Mat& gradient, cv::Rect area);
std::vector<ContourStatistics> contourStatistics(const cv::Mat& segmentation,
                                                 const cv::Mat& gradient);

/// The scales of the adaptive affinity: the colour distance is divided by colourScale times
/// colourMedian, the edge strength by gradientScale times gradientMedian.
struct AdaptiveAffinityScales {
  double colourMedian = 1.0;
  double gradientMedian = 1.0;
  double colourScale = 1.0;
  double gradientScale = 2.0;
};

/// max(1e-6, exp(-(dB / (colourScale * colourMedian))^2 - (dG / (gradientScale *
/// gradientMedian))^2)); a median of 0 or below counts as 1e-6, so that any difference at all
/// then separates.
double adaptiveAffinity(double colourDistance, double meanGradient,
                        const AdaptiveAffinityScales& scales);

/// Median of the values (the mean of the two middle ones for an even count); 0 for none.
double medianOf(std::vector<double> values);

}  // namespace pollendrift
