// Graph Laplacian of an affinity matrix.
#pragma once

#include <opencv2/core.hpp>

namespace pollendrift {

/// L = D - adjacency for a square single-channel CV_32F affinity, D = matrixToD<float>(adjacency).
/// A multi-channel or non-float input prints a message and ends the process with status 1.
cv::Mat getLaplacianMatrix(const cv::Mat& adjacency);

}  // namespace pollendrift
