// Per-segment joint colour histograms and their similarity.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace pollendrift {

/// Colour-cell map of a CV_8UC3 image: a CV_32S matrix of its size holding, per pixel with bytes
/// (c0, c1, c2), ((c0 / binSize) * numBins + c1 / binSize) * numBins + c2 / binSize, where
/// numBins = ceil(256 / binSize). An image that is not CV_8UC3 or a binSize below 1 prints a
/// message and gives an empty matrix.
cv::Mat getColorHistogram(const cv::Mat& colorImage, const int binSize);

/// The normalised colour histograms of the segments 1..m of a CV_32S label map of the image's size
/// (m its largest number): element s-1 is a vector of numBins^3 floats holding the fraction of
/// segment s's pixels in each colour cell of getColorHistogram. A number 1..m that no pixel carries
/// gives a histogram of NaN. A wrong image type, a binSize below 1, a label map of another type or
/// size, without pixels or with a number below 1 prints a message and gives an empty vector.
std::vector<std::vector<float>> getFeatureVectors_colorHist(const cv::Mat& inputImage,
                                                            const int binSize,
                                                            const cv::Mat segmentation);

/// Sum of hist1[i] * hist2[i] over the length of hist1, accumulated in float in increasing i: 1
/// for two equal one-cell histograms, 0 for disjoint ones, 0 for an empty hist1. A hist2 shorter
/// than hist1 prints a message and gives 0.
float intersectHist(const std::vector<float>& hist1, const std::vector<float>& hist2);

}  // namespace pollendrift
