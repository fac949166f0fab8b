// Felzenszwalb-Huttenlocher greedy merge of a weighted graph.
#pragma once

#include <memory>

#include "segmentation/disjoint_set.hpp"

namespace pollendrift {

/// A weighted graph edge between vertices a and b; edges order by weight only.
struct edge {
  float w;
  int a, b;
};

inline bool operator<(const edge& a, const edge& b) { return a.w < b.w; }

/// Segments the graph on vertices 0..num_vertices-1 with threshold constant c. Sorts `edges`
/// in place by non-decreasing weight (callers rely on that order afterwards).
std::unique_ptr<universe> segment_graph(int num_vertices, int num_edges, edge* edges, float c);

}  // namespace pollendrift
