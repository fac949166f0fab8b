// Times the region-graph steps of the driver (colour histograms, region adjacency, spatial
// affinity, dense W) on a 12-megapixel photo against their plain forms (a dense count matrix with
// float increments, a sparse-matrix update per contact pixel, the histogram similarity over every
// cell), run in the same process on the same input, and checks that both give the same results.
//
//   bench_region_graph [--reps N] [--width W --height H]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/segmentation.hpp>
#include <string>
#include <vector>

#include "features/color_histograms.hpp"
#include "features/spatial_affinity.hpp"
#include "regiongraph/region_adjacency.hpp"
#include "segmentation/label_maps.hpp"

namespace {

using namespace pollendrift;
using Histograms = std::vector<std::vector<float>>;

// Needs every label from 1 to m to occur in segmentation: a row without pixels would divide 0 by
// 0, and the resulting NaN never compares equal in main.
Histograms plainHistograms(const cv::Mat& image, int binSize, const cv::Mat& segmentation) {
  double maxValue = 0;
  cv::minMaxLoc(segmentation, nullptr, &maxValue);
  const int m = static_cast<int>(maxValue);
  // Rounded up so that a bin size that does not divide 256 still covers the top values: 16 gives
  // 16 bins per channel and 4096 cells, 30 gives 9 bins.
  const int numBins = static_cast<int>(std::ceil(256.0 / binSize));
  const int histDim = numBins * numBins * numBins;
  cv::Mat counts = cv::Mat::zeros(m, histDim, CV_32F);
  const cv::Mat cells = getColorHistogram(image, binSize);
  for (int i = 0; i < image.rows; ++i) {
    for (int j = 0; j < image.cols; ++j) {
      // Labels start at 1 and rows at 0. Float increments of 1 are exact up to 16,777,216, above
      // the 12,000,000 pixels of the default photo.
      counts.at<float>(segmentation.at<int>(i, j) - 1, cells.at<int>(i, j)) += 1.f;
    }
  }
  Histograms result;
  std::vector<float> work(histDim);
  for (int r = 0; r < m; ++r) {
    const float* row = counts.ptr<float>(r);
    double total = 0;
    for (int k = 0; k < histDim; ++k) total += row[k];
    // Divides in double and rounds to float once; main compares the histograms for exact equality,
    // so a different rounding here would show as a difference.
    for (int k = 0; k < histDim; ++k) work[k] = static_cast<float>(row[k] / total);
    result.push_back(work);
  }
  return result;
}

// Each pixel adds at most one contact, with the first differing neighbour in the order right,
// below, diagonal. If a pixel of segment 3 has 3 to its right, 5 below and 7 diagonally, only the
// pair 3 and 5 is counted. The order therefore decides the counts.
cv::SparseMat plainAdjacency(const cv::Mat& segmentation) {
  double maxValue = 0;
  cv::minMaxLoc(segmentation, nullptr, &maxValue);
  const int m = static_cast<int>(maxValue);
  const int sizes[] = {m, m};
  cv::SparseMat adjacency(2, sizes, CV_32S);
  // The last row and column are not visited as starting pixels, because their right or lower
  // neighbours would lie outside the image.
  for (int i = 0; i + 1 < segmentation.rows; ++i) {
    for (int j = 0; j + 1 < segmentation.cols; ++j) {
      const int sv = segmentation.at<int>(i, j);
      int dv = sv;
      if (segmentation.at<int>(i, j + 1) != sv) {
        dv = segmentation.at<int>(i, j + 1);
      } else if (segmentation.at<int>(i + 1, j) != sv) {
        dv = segmentation.at<int>(i + 1, j);
      } else if (segmentation.at<int>(i + 1, j + 1) != sv) {
        dv = segmentation.at<int>(i + 1, j + 1);
      }
      if (dv == sv) continue;
      // Counted in both directions, so the matrix is symmetric; dv differs from sv here, so the
      // diagonal stays empty.
      adjacency.ref<int>(sv - 1, dv - 1) += 1;
      adjacency.ref<int>(dv - 1, sv - 1) += 1;
    }
  }
  return adjacency;
}

// Only which pairs are stored matters, not their contact counts. The constants 4 and 0.5 must
// match the arguments main passes to getSpatial_colorHist. An intersection of 0.5 gives temp 0.5,
// 0.5^4 / 0.5 = 0.125 and a weight of exp(-0.125) = 0.88.
cv::SparseMat plainAffinity(const Histograms& fv, const cv::SparseMat& adjacency) {
  cv::SparseMat spatial(2, adjacency.hdr->size, CV_32F);
  for (auto it = adjacency.begin(); it != adjacency.end(); ++it) {
    const int i = it.node()->idx[0], j = it.node()->idx[1];
    const float temp = 1.f - intersectHist(fv[i], fv[j]);
    spatial.ref<float>(i, j) = std::exp(-std::pow(temp, 4.f) / 0.5f);
  }
  return spatial;
}

// Compares exactly, without a tolerance. The dense copies cannot tell a stored zero from an absent
// entry, so the number of stored entries is compared as well. Each copy takes m x m cells.
bool sameSparse(const cv::SparseMat& a, const cv::SparseMat& b) {
  cv::Mat da, db;
  a.copyTo(da);
  b.copyTo(db);
  return a.nzcount() == b.nzcount() && cv::norm(da, db, cv::NORM_INF) == 0.0;
}

// run stores its own result through its captures, so the value of the last run remains for the
// comparison. Needs reps of at least 1.
template <typename F>
double medianMs(int reps, F&& run) {
  std::vector<double> ms;
  for (int k = 0; k < reps; ++k) {
    const auto start = std::chrono::steady_clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// ours / plain below 1 means the library's form is faster. A mismatch is only printed as DIFFER;
// the remaining steps still run.
void report(const char* step, double ours, double plain, bool same) {
  std::cout << std::left << std::setw(28) << step << std::right << std::fixed
            << std::setprecision(1) << std::setw(11) << ours << std::setw(11) << plain
            << std::setprecision(3) << std::setw(10) << ours / plain << std::setw(8)
            << (same ? "same" : "DIFFER") << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5, width = 4000, height = 3000;
  for (int a = 1; a + 1 < argc; a += 2) {
    if (std::strcmp(argv[a], "--reps") == 0) reps = std::max(1, std::atoi(argv[a + 1]));
    if (std::strcmp(argv[a], "--width") == 0) width = std::atoi(argv[a + 1]);
    if (std::strcmp(argv[a], "--height") == 0) height = std::atoi(argv[a + 1]);
  }
  const cv::Mat photo = cv::imread(POLLENDRIFT_SOURCE_DIR "/data/coffee.png", cv::IMREAD_COLOR);
  if (photo.empty()) {
    std::cout << "bench_region_graph: cannot read data/coffee.png" << std::endl;
    return 1;
  }
  // Superpixels of the photo at a quarter of the size, enlarged: boundaries and segment count of
  // a real over-segmentation at the full size.
  cv::Mat image, small, segmentation;
  cv::resize(photo, image, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  cv::resize(photo, small, cv::Size(width / 4, height / 4), 0, 0, cv::INTER_AREA);
  // At the default size the segmenter sees 1000 x 750 pixels, so its minimum of 100 pixels becomes
  // about 1600 after the fourfold enlargement of each side.
  auto segmenter = cv::ximgproc::segmentation::createGraphSegmentation(0.4, 100, 100);
  segmenter->processImage(small, segmentation);
  // Nearest neighbour copies labels unchanged; interpolating between segments 3 and 9 would invent
  // a label 6 along their border.
  cv::resize(segmentation, segmentation, image.size(), 0, 0, cv::INTER_NEAREST);
  // The segmenter numbers from 0, while the histogram and adjacency steps subtract 1 from each
  // label to get an index.
  segmentation += 1;
  const int m = sortSegmentNumbers(segmentation);
  std::cout << width << " x " << height << " pixels, " << m << " segments, median of " << reps
            << " runs (ms)\n"
            << std::left << std::setw(28) << "step" << std::right << std::setw(11) << "ours"
            << std::setw(11) << "plain" << std::setw(10) << "ratio" << std::setw(8) << "result"
            << std::endl;

  Histograms fv, fvPlain;
  const double histMs =
      medianMs(reps, [&] { fv = getFeatureVectors_colorHist(image, 16, segmentation); });
  const double histPlainMs =
      medianMs(reps, [&] { fvPlain = plainHistograms(image, 16, segmentation); });
  report("getFeatureVectors_colorHist", histMs, histPlainMs, fv == fvPlain);

  cv::SparseMat adjacency, adjacencyPlain;
  const double adjMs =
      medianMs(reps, [&] { adjacency = getWeightedAdjacencyMatrix(segmentation); });
  const double adjPlainMs = medianMs(reps, [&] { adjacencyPlain = plainAdjacency(segmentation); });
  report("getWeightedAdjacencyMatrix", adjMs, adjPlainMs, sameSparse(adjacency, adjacencyPlain));

  // Both forms read the same fv and adjacency, so a difference in an earlier step cannot carry
  // over into this comparison.
  cv::SparseMat spatial, spatialPlain;
  const double affMs =
      medianMs(reps, [&] { spatial = getSpatial_colorHist(fv, adjacency, 4.f, 0.5f); });
  const double affPlainMs = medianMs(reps, [&] { spatialPlain = plainAffinity(fv, adjacency); });
  report("getSpatial_colorHist", affMs, affPlainMs, sameSparse(spatial, spatialPlain));

  // Timed without a plain counterpart, hence no ratio. create keeps the buffer when size and type
  // are unchanged, so only the first run allocates it; with several runs the median mostly shows
  // clearing and filling m x m floats.
  cv::Mat W;
  const double denseMs = medianMs(reps, [&] {
    W.create(m, m, CV_32F);
    spatial.copyTo(W);
  });
  std::cout << std::left << std::setw(28) << "dense W (SparseMat::copyTo)" << std::right
            << std::fixed << std::setprecision(1) << std::setw(11) << denseMs << std::endl;
  return 0;
}
