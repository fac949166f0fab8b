#include "features/spatial_affinity.hpp"

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "common/fatal.hpp"
#include "common/parallel_work.hpp"
#include "features/color_histograms.hpp"

namespace pollendrift {
namespace {

// What the histogram similarity of a pair needs to skip the empty cells of one side.
struct HistogramSupport {
  std::vector<int> cells;  // indices whose value is not (+/-)0, NaN included, ascending
  bool finite = true;      // no NaN or infinity anywhere
};

HistogramSupport supportOf(const std::vector<float>& histogram) {
  HistogramSupport support;
  for (size_t k = 0; k < histogram.size(); ++k) {
    const float v = histogram[k];
    if (v != 0.f) support.cells.push_back(static_cast<int>(k));
    if (!std::isfinite(v)) support.finite = false;
  }
  return support;
}

// Exactly intersectHist(a, b) = intersectHist(b, a) (products commute, same order), computed over
// the occupied cells of one histogram only. A skipped cell adds the product of a zero with a finite
// value, a signed zero, which leaves a float sum started at +0 unchanged; so the shortcut is taken
// only when the other histogram is finite everywhere.
float similarity(const std::vector<float>& a, const HistogramSupport& sa,
                 const std::vector<float>& b, const HistogramSupport& sb) {
  const bool viaA = sb.finite && (!sa.finite || sa.cells.size() <= sb.cells.size());
  const bool viaB = !viaA && sa.finite;
  if (!viaA && !viaB) return intersectHist(a, b);
  const std::vector<int>& cells = viaA ? sa.cells : sb.cells;
  float sum = 0.f;
  for (const int k : cells) sum += a[k] * b[k];
  return sum;
}

[[noreturn]] void notFromOneSegmentation() {
  fatalError(
      "getSpatial_colorHist: adjacencyMatrix and colorHist features are not coming from the same "
      "segmentation");
}

}  // namespace

cv::SparseMat getSpatial_colorHist(const std::vector<std::vector<float>>& fv_colorHist,
                                   const cv::SparseMat& adjacencyMatrix, float exponent,
                                   float scale) {
  const int m = static_cast<int>(fv_colorHist.size());
  if (adjacencyMatrix.size(0) != m) notFromOneSegmentation();
  if (adjacencyMatrix.dims() == 0) return cv::SparseMat();  // no segments, no graph
  // Stored indices must address feature vectors, and each pair reads both vectors in full.
  if (adjacencyMatrix.dims() != 2 || adjacencyMatrix.size(1) != m) notFromOneSegmentation();
  for (const std::vector<float>& histogram : fv_colorHist) {
    if (histogram.size() != fv_colorHist.front().size()) {
      fatalError("getSpatial_colorHist: colorHist features differ in length");
    }
  }

  std::vector<HistogramSupport> supports(fv_colorHist.size());
  cv::parallel_for_(
      cv::Range(0, m),
      [&](const cv::Range& range) {
        for (int s = range.start; s < range.end; ++s) supports[s] = supportOf(fv_colorHist[s]);
      },
      stripesFor(fv_colorHist.size() * fv_colorHist.front().size() / 8));

  // The similarities are computed on all threads; the matrix is then filled in the adjacency's
  // own order by one, so that its hash table comes out as from a single pass.
  std::vector<const cv::SparseMat::Node*> nodes;
  nodes.reserve(adjacencyMatrix.nzcount());
  for (auto it = adjacencyMatrix.begin(); it != adjacencyMatrix.end(); ++it)
    nodes.push_back(it.node());
  std::vector<float> values(nodes.size());
  cv::parallel_for_(
      cv::Range(0, static_cast<int>(nodes.size())),
      [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
          const int i = nodes[k]->idx[0], j = nodes[k]->idx[1];
          const float temp =
              1.f - similarity(fv_colorHist[i], supports[i], fv_colorHist[j], supports[j]);
          values[k] = std::exp(-std::pow(temp, exponent) / scale);
        }
      },
      stripesFor(nodes.size() * 64));
  cv::SparseMat spatial(adjacencyMatrix.dims(), adjacencyMatrix.hdr->size, CV_32F);
  for (size_t k = 0; k < nodes.size(); ++k) {
    // The hash depends on the index alone, so the adjacency's hash serves the new matrix too.
    size_t hashval = nodes[k]->hashval;
    spatial.ref<float>(nodes[k]->idx, &hashval) = values[k];
  }
  return spatial;
}

cv::SparseMat getSpatialWeighted(const cv::SparseMat& spatialMatrix,
                                 const cv::SparseMat& adjacencyWeighted) {
  if (spatialMatrix.dims() == 0) return cv::SparseMat();
  if (spatialMatrix.type() != CV_32F || adjacencyWeighted.type() != CV_32S ||
      adjacencyWeighted.dims() != spatialMatrix.dims()) {
    std::cout << "getSpatialWeighted: expected a CV_32F affinity and CV_32S weights of the same "
                 "dimensionality"
              << std::endl;
    return cv::SparseMat();
  }
  cv::SparseMat weighted(spatialMatrix.dims(), spatialMatrix.hdr->size, CV_32F);
  for (auto it = spatialMatrix.begin(); it != spatialMatrix.end(); ++it) {
    const cv::SparseMat::Node* node = it.node();
    size_t hashval = node->hashval;
    const int count = adjacencyWeighted.value<int>(node->idx, &hashval);
    weighted.ref<float>(node->idx, &hashval) = static_cast<float>(count) * it.value<float>();
  }
  return weighted;
}

}  // namespace pollendrift
