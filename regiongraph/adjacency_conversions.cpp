/*
 * Rewrites sparse weighted graphs element by element, or folds a pixel graph into a dense matrix
 * over segments. Both region functions run through collapseToRegions, which flattens the label
 * map, sizes the answer by the largest number, and adds each edge's weight to the cell of its two
 * segments. Edges are checked in a pass of their own first, because the adding loop indexes
 * without checks. Rejected input is reported on standard output and gives an empty result.
 */
#include "regiongraph/adjacency_conversions.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace pollendrift {

namespace {

// Start value of the cells in sum mode and of the edge counts in mean mode, where it keeps the
// divisor above zero: a pair without edges gives 0 / 1e-6 = 0.
const float myEpsilon = 1e-6f;

bool isFloatGraph(const cv::SparseMat& adjacency, bool twoDimensional, const char* caller) {
  if (adjacency.type() == CV_32F && (!twoDimensional || adjacency.dims() == 2)) return true;
  std::cout << caller << ": the graph should be a " << (twoDimensional ? "2-D " : "")
            << "CV_32F sparse matrix" << std::endl;
  return false;
}

// The label map in row-major order, so that pixel node r*cols + c reads seg[r*cols + c], or
// nothing when the map cannot be read as int numbers.
bool readLabels(const cv::Mat& segmentation, std::vector<int>& seg, const char* caller) {
  if (segmentation.dims != 2 || segmentation.type() != CV_32S) {
    std::cout << caller << ": the label map should be a single-channel CV_32S matrix" << std::endl;
    return false;
  }
  seg.clear();
  seg.reserve(segmentation.total());
  // Copied row by row because the rows of a cv::Mat need not be contiguous in memory.
  for (int r = 0; r < segmentation.rows; ++r) {
    const int* row = segmentation.ptr<int>(r);
    seg.insert(seg.end(), row, row + segmentation.cols);
  }
  return true;
}

// Guards the unchecked indexing in collapseToRegions, where a pixel numbered 0 would address row
// or column -1. The range test has to come first, since seg is read with the same indices.
bool edgesStayInsideRegions(const cv::SparseMat& adjacency, const std::vector<int>& seg,
                            const char* caller) {
  const long pixels = static_cast<long>(seg.size());
  for (auto it = adjacency.begin(); it != adjacency.end(); ++it) {
    const int* idx = it.node()->idx;
    const bool inside = idx[0] >= 0 && idx[0] < pixels && idx[1] >= 0 && idx[1] < pixels;
    if (!inside || seg[idx[0]] < 1 || seg[idx[1]] < 1) {
      std::cout << caller << ": edge (" << idx[0] << ", " << idx[1]
                << ") touches a pixel outside the label map or numbered below 1" << std::endl;
      return false;
    }
  }
  return true;
}

enum class Collapse { sum, mean };

cv::Mat collapseToRegions(const cv::SparseMat& adjacency, const cv::Mat& segmentation,
                          bool symmetricAnswer, Collapse how, const char* caller) {
  // A never-created graph passes as one without edges, so the answer still gets its full size from
  // the label map.
  if (adjacency.dims() != 0 && !isFloatGraph(adjacency, true, caller)) return cv::Mat();
  std::vector<int> seg;
  if (!readLabels(segmentation, seg, caller)) return cv::Mat();
  const int regionNum = seg.empty() ? 0 : std::max(0, *std::max_element(seg.begin(), seg.end()));
  if (regionNum == 0) {
    std::cout << "adjacency2regionAdjacency: Zero regions!" << std::endl;
    return cv::Mat(0, 0, CV_32F);
  }
  if (!edgesStayInsideRegions(adjacency, seg, caller)) return cv::Mat();

  cv::Mat answer(regionNum, regionNum, CV_32F, cv::Scalar(how == Collapse::sum ? myEpsilon : 0.f));
  cv::Mat connectionCount;
  if (how == Collapse::mean) connectionCount = cv::Mat(regionNum, regionNum, CV_32F, myEpsilon);
  for (auto it = adjacency.begin(); it != adjacency.end(); ++it) {
    const int* idx = it.node()->idx;
    const int region1 = seg[idx[0]];
    const int region2 = seg[idx[1]];
    answer.at<float>(region1 - 1, region2 - 1) += it.value<float>();
    if (how == Collapse::mean) connectionCount.at<float>(region1 - 1, region2 - 1) += 1.f;
  }
  // Two edges of 0.2 and 0.4 between a pair give 0.6 / 2.000001, about 0.3.
  if (how == Collapse::mean) cv::divide(answer, connectionCount, answer);
  // Edges inside one segment were added here too; clearing comes last so that neither they nor the
  // start value survive.
  answer.diag().setTo(0.f);

  if (symmetricAnswer) {
    for (int i = 0; i < regionNum; ++i) {
      for (int j = i + 1; j < regionNum; ++j) {
        // References, so the smaller value is written back into the matrix: 0.5 and 0.2 both
        // become 0.2. With positive weights, a pair linked in one direction only drops to the
        // other cell's edgeless value, 1e-6 for sums and 0 for means.
        float& value1 = answer.at<float>(i, j);
        float& value2 = answer.at<float>(j, i);
        // Written as two comparisons so that a NaN on either side changes nothing.
        if (value1 < value2) value2 = value1;
        if (value2 < value1) value1 = value2;
      }
    }
  }
  return answer;
}

}  // namespace

cv::SparseMat dadjacency2sadjacency(const cv::SparseMat& adjacency, const double sigma) {
  if (adjacency.dims() == 0) return cv::SparseMat();
  if (!isFloatGraph(adjacency, false, "dadjacency2sadjacency")) return cv::SparseMat();
  // Only stored elements are visited, so an absent pair stays absent and does not become
  // similarity 1.
  cv::SparseMat result(adjacency.dims(), adjacency.size(), adjacency.type());
  for (auto it = adjacency.begin(); it != adjacency.end(); ++it) {
    const double d = it.value<float>();
    const cv::SparseMat::Node* node = it.node();
    // The indices are unchanged, so the node's stored hash is reused instead of being computed
    // again.
    size_t hash = node->hashval;
    result.ref<float>(node->idx, &hash) = static_cast<float>(std::exp(-d / sigma));
  }
  return result;
}

std::vector<edge> dadjacency2edges(const cv::SparseMat& adjacency, int& edgeLength) {
  edgeLength = 0;
  if (adjacency.dims() == 0) return {};
  if (!isFloatGraph(adjacency, true, "dadjacency2edges")) return {};
  std::vector<edge> edges;
  edges.reserve(adjacency.nzcount());
  for (auto it = adjacency.begin(); it != adjacency.end(); ++it) {
    edges.push_back({it.value<float>(), it.node()->idx[0], it.node()->idx[1]});
  }
  edgeLength = static_cast<int>(edges.size());
  return edges;
}

cv::Mat sadjacency2regionSadjacency(const cv::SparseMat& adjacency, const cv::Mat& segmentation,
                                    bool symmetricAnswer) {
  return collapseToRegions(adjacency, segmentation, symmetricAnswer, Collapse::sum,
                           "sadjacency2regionSadjacency");
}

cv::Mat sadjacency2regionSadjacency_mean(const cv::SparseMat& adjacency,
                                         const cv::Mat& segmentation, bool symmetricAnswer) {
  return collapseToRegions(adjacency, segmentation, symmetricAnswer, Collapse::mean,
                           "sadjacency2regionSadjacency_mean");
}

}  // namespace pollendrift
