#include "learning/laplacian.hpp"

#include "common/global.hpp"

namespace pollendrift {

cv::Mat getLaplacianMatrix(const cv::Mat& adjacency) {
  cv::Mat D = matrixToD<float>(adjacency);
  if (D.empty()) return D;  // matrix expressions refuse empty operands
  cv::Mat L;
  cv::subtract(D, adjacency, L);
  return L;
}

}  // namespace pollendrift
