/*
 * Turns a sparse distance matrix into segment numbers by way of a union-find forest. A first scan
 * collects the nearest columns of each row, a second appends the columns within the threshold to
 * the same lists, and the ties are then joined in the forest. A tie stored in one direction is
 * enough to connect two nodes, because joining has no direction.
 */
#include "segmentation/presegmentation.hpp"

#include <iostream>

#include "segmentation/disjoint_set.hpp"
#include "segmentation/label_maps.hpp"

namespace pollendrift {

namespace {

const float veryBig = 10000000.f;

bool isDistanceGraph(const cv::SparseMat& dadjacency) {
  if (dadjacency.dims() != 2 || dadjacency.type() != CV_32F) {
    std::cout << "presegmentImage: the distances should be a 2-D CV_32F sparse matrix" << std::endl;
    return false;
  }
  const int n = dadjacency.size(0);
  for (auto it = dadjacency.begin(); it != dadjacency.end(); ++it) {
    // Only the column needs a check: row indices are bounded by the first dimension, which is n,
    // while a wider matrix may hold columns beyond the last node.
    const int j = it.node()->idx[1];
    if (j < 0 || j >= n) {
      std::cout << "presegmentImage: column index " << j << " is not a node of the " << n
                << "-node graph" << std::endl;
      return false;
    }
  }
  return true;
}

// Every column holding the row's smallest stored distance (ties included), so that the result
// does not depend on the order in which the sparse matrix yields its elements.
std::vector<std::vector<int>> nearestNeighbours(const cv::SparseMat& dadjacency, int n) {
  std::vector<float> distances(n, veryBig);
  std::vector<std::vector<int>> neighbors(n);
  for (auto it = dadjacency.begin(); it != dadjacency.end(); ++it) {
    const int i = it.node()->idx[0];
    const int j = it.node()->idx[1];
    const float v = it.value<float>();
    // Stored distances 5, 3, 3 in columns 1, 2, 3 give the lists {1}, {2}, {2, 3}. Testing
    // equality before the update keeps a new minimum from being added twice.
    if (v == distances[i]) neighbors[i].push_back(j);
    if (distances[i] > v) {
      distances[i] = v;
      neighbors[i].assign(1, j);
    }
  }
  return neighbors;
}

}  // namespace

std::vector<int> presegmentImage(const cv::SparseMat& dadjacency, float thresh) {
  // A never-created matrix has no dimensions and would fail the check below with a message, so it
  // leaves first.
  if (dadjacency.dims() == 0) return {};
  if (!isDistanceGraph(dadjacency)) return {};
  const int n = dadjacency.size(0);

  std::vector<std::vector<int>> neighbors = nearestNeighbours(dadjacency, n);
  for (auto it = dadjacency.begin(); it != dadjacency.end(); ++it) {
    if (it.value<float>() <= thresh) neighbors[it.node()->idx[0]].push_back(it.node()->idx[1]);
  }

  universe forest(n);
  for (int i = 0; i < n; ++i) {
    for (const int j : neighbors[i]) {
      // Roots are looked up again for each tie, since the previous join may have changed the root
      // of i. A column listed twice finds equal roots and is skipped.
      const int a = forest.find(i);
      const int b = forest.find(j);
      if (a != b) forest.join(a, b);
    }
  }
  return universe2segmentation(&forest, n);
}

}  // namespace pollendrift
