#include "learning/spectral_clustering.hpp"

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "common/fatal.hpp"
#include "common/global.hpp"
#include "learning/laplacian.hpp"

namespace pollendrift {

namespace {

const double myepsilon = 1e-15;

void requireSquare(const cv::Mat& adjacency) {
  if (adjacency.rows != adjacency.cols) {
    fatalError("Adjacency matrix is not symmetric...");
  }
}

// matrixToD reports a multi-channel matrix and ends the process; any other element type would be
// read as floats past the end of its data, so it is refused here.
bool isFloatAffinity(const cv::Mat& adjacency, const char* caller) {
  if (adjacency.channels() > 1) matrixToD<float>(adjacency);
  if (adjacency.depth() == CV_32F) return true;
  std::cout << caller << ": the adjacency should be a CV_32F matrix" << std::endl;
  return false;
}

enum class Variant { unnormalized, normalized };

// Both variants in one recipe; they differ in the Laplacian, the eigenvectors kept, and the row
// scaling of the embedding.
std::vector<int> spectralClustering(const cv::Mat& adjacency, const int k, Variant variant,
                                    const char* caller) {
  requireSquare(adjacency);
  if (!isFloatAffinity(adjacency, caller)) return {};
  const int n = adjacency.rows;
  const int maxK = variant == Variant::unnormalized ? n - 1 : n;
  // The trace prints four rows of the embedding, and the kept eigenvectors must exist.
  if (n < 4 || k < 1 || k > maxK) {
    std::cout << caller << ": needs at least 4 nodes and 1 <= k <= " << maxK << ", got " << n
              << " nodes and k = " << k << std::endl;
    return {};
  }

  const cv::Mat Laplacian = variant == Variant::unnormalized
                                ? getLaplacianMatrix(adjacency)
                                : getNormalizedLaplacianMatrix(adjacency);
  if (!cv::checkRange(Laplacian)) {
    std::cout << caller << ": the Laplacian has non-finite entries (a node without edges?)"
              << std::endl;
    return {};
  }
  if (cv::determinant(Laplacian) < myepsilon) {
    std::cout << "The matrix is singular:((((((((((((((((((((((((" << std::endl;
  }

  cv::Mat eigenvalues, eigenvectors;
  cv::eigen(Laplacian, eigenvalues, eigenvectors);
  for (int i = 0; i < eigenvalues.rows; ++i) std::cout << eigenvalues.at<float>(i) << " ";
  std::cout << std::endl;

  // cv::eigen gives descending eigenvalues, so the smallest ones are the last rows.
  const cv::Range kept =
      variant == Variant::unnormalized ? cv::Range(n - k - 1, n - 1) : cv::Range(n - k, n);
  const cv::Mat eigRows = eigenvectors.rowRange(kept);
  cv::Mat eigCols = eigRows.t();
  print<float>(eigCols.rowRange(0, 4), "eigCols");

  if (variant == Variant::normalized) {
    for (int i = 0; i < n; ++i) {
      float* row = eigCols.ptr<float>(i);
      double sum = 0;
      for (int j = 0; j < k; ++j) sum += static_cast<double>(row[j]) * row[j];
      for (int j = 0; j < k; ++j) {
        row[j] = static_cast<float>(static_cast<double>(row[j]) / (std::sqrt(sum) + myepsilon));
      }
    }
  }

  cv::Mat idx, centers;
  const cv::TermCriteria t(cv::TermCriteria::COUNT, 100, 1e-15);
  cv::kmeans(eigCols, k, idx, t, 5, cv::KMEANS_PP_CENTERS, centers);

  std::vector<int> clusters(idx.begin<int>(), idx.end<int>());
  for (const int c : clusters) std::cout << c << " ";
  std::cout << std::endl;
  return clusters;
}

}  // namespace

cv::Mat getNormalizedLaplacianMatrix(const cv::Mat& adjacency) {
  requireSquare(adjacency);
  if (!isFloatAffinity(adjacency, "getNormalizedLaplacianMatrix")) return cv::Mat();
  const int n = adjacency.rows;
  if (n == 0) return cv::Mat(0, 0, CV_32F);  // matrix products refuse empty operands
  const cv::Mat I = cv::Mat::eye(n, n, CV_32F);
  const cv::Mat D = matrixToD<float>(adjacency);
  cv::Mat Dnim_(n, n, adjacency.type(), cv::Scalar(0));
  for (int i = 0; i < n; ++i) Dnim_.at<float>(i, i) = 1.f / std::sqrt(D.at<float>(i, i));
  const cv::Mat Laplacian1 = Dnim_ * adjacency;
  const cv::Mat Laplacian2 = Laplacian1 * Dnim_;
  return I - Laplacian2;
}

std::vector<int> unnormalizedSpectralClustering(const cv::Mat& adjacency, const int k) {
  return spectralClustering(adjacency, k, Variant::unnormalized, "unnormalizedSpectralClustering");
}

std::vector<int> normalizedSpectralClustering(const cv::Mat& adjacency, const int k) {
  return spectralClustering(adjacency, k, Variant::normalized, "normalizedSpectralClustering");
}

}  // namespace pollendrift
