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

/// Segments the graph on vertices 0..num_vertices-1 with threshold constant c; returns the forest
/// of its components. Sorts `edges` in place by non-decreasing weight (callers rely on that order
/// afterwards); the sort is stable, and NaN weights go to the end and never merge.
std::unique_ptr<universe> segment_graph(int num_vertices, int num_edges, edge* edges, float c);

/// Sorts edges[0..num_edges-1] stably by non-decreasing weight, NaN weights last (radix sort on
/// the weight bits, with a scratch copy of the array).
void sort_edges(edge* edges, int num_edges);

}  // namespace pollendrift
