// Memory of the preparation phase on one photo: runs the driver's road from the file to the
// contour view (segmentation, renumbering, histograms, adjacency, affinity, its compressed rows,
// the dense W where the driver makes it, contour picture) and prints the segment count and the
// resident-set peak after each step, so that the whole-process peak measured from outside
// (/usr/bin/time -v) can be laid to its steps.
// Usage: bench_preparation_memory <photo>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/memory_check.hpp"
#include "app/preparation.hpp"
#include "app/recipe.hpp"
#include "features/color_histograms.hpp"
#include "features/spatial_affinity.hpp"
#include "learning/harmonic.hpp"
#include "regiongraph/region_adjacency.hpp"
#include "segmentation/felzenszwalb.hpp"
#include "segmentation/label_maps.hpp"
#include "visualization/label_rendering.hpp"

namespace {

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux reports kilobytes
}

class Steps {
 public:
  explicit Steps(double pixels) : pixels_(pixels) {}
  void done(const char* step) {
    const auto now = std::chrono::steady_clock::now();
    const double peak = peakMegabytes();
    std::printf("%-22s %8.2f s   peak %8.1f MB = %6.1f bytes per pixel\n", step,
                std::chrono::duration<double>(now - last_).count(), peak,
                peak * 1024.0 * 1024.0 / pixels_);
    last_ = now;
  }

 private:
  double pixels_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cout << "usage: " << argv[0] << " <photo>" << std::endl;
    return 1;
  }
  using namespace pollendrift;
  const cv::Mat inputImage = cv::imread(argv[1], cv::IMREAD_COLOR);
  if (inputImage.empty()) {
    std::cout << "bench_preparation_memory: cannot read " << argv[1] << std::endl;
    return 1;
  }
  Steps steps(static_cast<double>(inputImage.total()));
  std::printf("%d x %d = %.1f megapixels\n", inputImage.cols, inputImage.rows,
              static_cast<double>(inputImage.total()) / 1e6);
  steps.done("read");
  if (!checkMemoryFor("its " + std::to_string(inputImage.total()) + " pixels",
                      pixelStageBytes(inputImage.total()))) {
    return 1;
  }
  // The classic road, step by step.
  const Recipe& recipe = classicRecipe();
  int num_ccs = 0;
  cv::Mat segmentation =
      felzenszwalb_segment(inputImage, recipe.segmentationSigma, recipe.segmentationK,
                           recipe.segmentationMinSize, &num_ccs);
  steps.done("felzenszwalb_segment");
  const int m = sortSegmentNumbers(segmentation);
  std::printf("m = %d segments; dense W = %.1f MB (%s)\n", m,
              static_cast<double>(m) * m * sizeof(float) / (1024.0 * 1024.0),
              m <= kDenseAffinityLimit ? "made" : "not made");
  if (!checkMemoryFor("its " + std::to_string(m) + " segments",
                      segmentStageBytes(static_cast<std::uint64_t>(m), recipe))) {
    return 1;
  }
  const auto featureVectors =
      getFeatureVectors_colorHist(inputImage, recipe.histogramBinSize, segmentation);
  steps.done("histograms");
  const cv::SparseMat adjacencyMatrix = getWeightedAdjacencyMatrix(segmentation);
  steps.done("adjacency");
  const cv::SparseMat spatialMatrix = getSpatial_colorHist(
      featureVectors, adjacencyMatrix, recipe.affinityExponent, recipe.affinityScale);
  steps.done("affinity");
  const SparseAffinity affinity = sparseAffinityOf(spatialMatrix);
  std::printf("%zu stored pairs, %.1f per segment\n", spatialMatrix.nzcount(),
              static_cast<double>(spatialMatrix.nzcount()) / m);
  steps.done("compressed rows");
  cv::Mat W;
  if (m <= kDenseAffinityLimit) {
    W.create(m, m, CV_32F);
    spatialMatrix.copyTo(W);
    steps.done("dense W");
  }
  const cv::Mat contourImage_ = getSpatialOnContours(inputImage, segmentation, spatialMatrix);
  cv::Mat contourImage(inputImage.rows, inputImage.cols, CV_8UC3);
  cv::cvtColor(contourImage_, contourImage, cv::COLOR_GRAY2BGR);
  cv::add(contourImage, inputImage, contourImage);
  steps.done("contour view");
  return 0;
}
