// Affinity of touching segments from the similarity of their colour histograms.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace pollendrift {

/// Spatial affinity matrix: a CV_32F cv::SparseMat with the sizes of `adjacencyMatrix` storing
/// exactly its index pairs, (i, j) holding expf(-powf(1 - intersectHist(fv[i], fv[j]), exponent)
/// / scale). Only the stored pairs of the adjacency matter, not their counts. When the adjacency
/// is not an m x m matrix for the m feature vectors, or the feature vectors differ in length, it
/// prints a message and ends the process with status 1.
cv::SparseMat getSpatial_colorHist(const std::vector<std::vector<float>>& fv_colorHist,
                                   const cv::SparseMat& adjacencyMatrix, float exponent,
                                   float scale);

/// `spatialMatrix` (CV_32F) with each stored value multiplied by the int count that
/// `adjacencyWeighted` (CV_32S) stores at the same index, 0 where it stores none; same sizes, type
/// and stored pairs as `spatialMatrix`. Matrices of other types or of different dimensionality
/// print a message and give an empty cv::SparseMat.
cv::SparseMat getSpatialWeighted(const cv::SparseMat& spatialMatrix,
                                 const cv::SparseMat& adjacencyWeighted);

}  // namespace pollendrift
