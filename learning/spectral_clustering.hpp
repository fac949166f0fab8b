// Spectral clustering of a weighted graph on its unnormalized or normalized Laplacian.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace pollendrift {

/// The symmetric normalized Laplacian I - D^(-1/2) A D^(-1/2) of a square single-channel CV_32F
/// affinity A (n x n CV_32F; an isolated node gives non-finite entries). A non-square matrix
/// prints "Adjacency matrix is not symmetric..." and ends the process with status 1, a
/// multi-channel one ends it inside matrixToD; another element type prints one line and returns an
/// empty matrix, as does a 0 x 0 input.
cv::Mat getNormalizedLaplacianMatrix(const cv::Mat& adjacency);

/// Cluster (0..k-1) of each of the n nodes of the square CV_32F affinity, by k-means (k-means++,
/// 5 attempts) on the eigenvectors of the second- to (k+1)-th smallest eigenvalues of D - A.
/// Writes a trace on standard output: the singular line when det(D - A) < 1e-15, the eigenvalues,
/// the first four rows of the embedding ("eigCols") and the clusters. A non-square matrix ends the
/// process with status 1 (as getNormalizedLaplacianMatrix); n < 4, k outside 1..n-1 or an element
/// type other than CV_32F print one line and return an empty vector.
std::vector<int> unnormalizedSpectralClustering(const cv::Mat& adjacency, const int k);

/// As unnormalizedSpectralClustering, on the eigenvectors of the k smallest eigenvalues of the
/// normalized Laplacian, each node's row scaled to unit length before k-means (the trace shows the
/// rows before scaling). k must lie in 1..n. A Laplacian with non-finite entries (a node without
/// edges) prints one line and returns an empty vector.
std::vector<int> normalizedSpectralClustering(const cv::Mat& adjacency, const int k);

}  // namespace pollendrift
