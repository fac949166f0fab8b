#include "learning/laplacian.hpp"

#include "common/global.hpp"

namespace pollendrift {

cv::Mat getLaplacianMatrix(const cv::Mat& adjacency) {
  const cv::Mat D = matrixToD<float>(adjacency);
  return D - adjacency;
}

}  // namespace pollendrift
