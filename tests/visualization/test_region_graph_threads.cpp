// The region graph of a photo, made at one thread and at many: every matrix must come out the
// same to the last bit, and the sparse ones in the same stored order.
#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "features/color_histograms.hpp"
#include "features/spatial_affinity.hpp"
#include "regiongraph/region_adjacency.hpp"
#include "segmentation/felzenszwalb.hpp"
#include "segmentation/label_maps.hpp"
#include "support/threads.hpp"
#include "visualization/label_rendering.hpp"

namespace pollendrift {
namespace {

// Keeps the result of each stage, not just the last, so a difference between two runs can be
// traced to the stage that first shows it.
struct RegionGraph {
  cv::Mat segmentation;
  int m = 0;
  std::vector<std::vector<float>> histograms;
  cv::SparseMat adjacency, affinity;
  cv::Mat contours;
};

// The order matters: histograms and adjacency read the segment map, the affinity needs both of
// them, and the contours need the affinity and the map. sortSegmentNumbers stays ahead of them so
// that they all work from the same numbering.
RegionGraph regionGraphOf(const cv::Mat& image) {
  RegionGraph graph;
  graph.segmentation = felzenszwalb_segment(image, 0.4F, 100, 100, nullptr);
  graph.m = sortSegmentNumbers(graph.segmentation);
  graph.histograms = getFeatureVectors_colorHist(image, 16, graph.segmentation);
  graph.adjacency = getWeightedAdjacencyMatrix(graph.segmentation);
  graph.affinity = getSpatial_colorHist(graph.histograms, graph.adjacency, 4, 0.5);
  graph.contours = getSpatialOnContours(image, graph.segmentation, graph.affinity);
  return graph;
}

// A byte comparison is stricter than ==, as 0.0 and -0.0 differ. It reads one unbroken block, so
// matrices with gaps between their rows are reported as unequal.
bool sameBits(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && a.isContinuous() && b.isContinuous() &&
         std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

// Same stored elements with the same bits, met in the same order by the iterator.
bool sameStoredSequence(const cv::SparseMat& a, const cv::SparseMat& b) {
  // Equal element counts let the loop below advance both iterators while testing the end of only
  // one.
  if (a.dims() != b.dims() || a.type() != b.type() || a.nzcount() != b.nzcount()) return false;
  auto j = b.begin();
  for (auto i = a.begin(); i != a.end(); ++i, ++j) {
    // The iterator walks a hash table whose order depends on how elements were inserted, so equal
    // values inserted in another order can fail here. Comparing two indices is enough for
    // two-dimensional matrices.
    const cv::SparseMat::Node* x = i.node();
    const cv::SparseMat::Node* y = j.node();
    if (x->idx[0] != y->idx[0] || x->idx[1] != y->idx[1] ||
        std::memcmp(i.ptr, j.ptr, a.elemSize()) != 0) {
      return false;
    }
  }
  return true;
}

TEST(regionGraph, SameAtOneAndManyThreads) {
  cv::Mat noise(241, 187, CV_8UC3);
  cv::RNG(3).fill(noise, cv::RNG::NORMAL, 128, 40);
  cv::Mat areas(120, 150, CV_8UC3, cv::Scalar(200, 180, 20));
  cv::rectangle(areas, cv::Rect(5, 5, 60, 70), cv::Scalar(10, 10, 10), cv::FILLED);
  cv::circle(areas, cv::Point(100, 60), 30, cv::Scalar(0, 0, 250), cv::FILLED);
  const struct {
    const char* name;
    cv::Mat image;
  } cases[] = {{"bundled photo", cv::imread(POLLENDRIFT_SOURCE_DIR "/data/coffee.png")},
               {"noise", noise},
               {"flat areas", areas},
               {"one row", noise.row(9).clone()}};
  for (const auto& k : cases) {
    ASSERT_FALSE(k.image.empty()) << k.name;
    const RegionGraph one = testing_support::withThreads(1, [&] { return regionGraphOf(k.image); });
    const RegionGraph many =
        testing_support::withThreads(16, [&] { return regionGraphOf(k.image); });
    // Two empty graphs could pass the comparisons below, so at least one segment is required.
    EXPECT_GT(one.m, 0) << k.name;
    EXPECT_EQ(one.m, many.m) << k.name;
    EXPECT_TRUE(sameBits(one.segmentation, many.segmentation)) << k.name;
    ASSERT_EQ(one.histograms.size(), many.histograms.size()) << k.name;
    for (size_t s = 0; s < one.histograms.size(); ++s) {
      // The memcmp below reads the same number of floats from both vectors, so unequal lengths
      // must end the test here.
      ASSERT_EQ(one.histograms[s].size(), many.histograms[s].size());
      EXPECT_EQ(std::memcmp(one.histograms[s].data(), many.histograms[s].data(),
                            one.histograms[s].size() * sizeof(float)),
                0)
          << k.name << ", segment " << s + 1;
    }
    EXPECT_TRUE(sameStoredSequence(one.adjacency, many.adjacency)) << k.name;
    EXPECT_TRUE(sameStoredSequence(one.affinity, many.affinity)) << k.name;
    EXPECT_TRUE(sameBits(one.contours, many.contours)) << k.name;
  }
}

}  // namespace
}  // namespace pollendrift
