/*
 * Grows components by taking edges from lightest to heaviest and joining two of them when the edge
 * weight is within both thresholds. The sort must come first, because it makes the joining edge
 * the heaviest one its component has accepted so far.
 */
#include "segmentation/segment_graph.hpp"

#include <algorithm>
#include <vector>

#include "segmentation/radix_sort.hpp"

namespace pollendrift {

void sort_edges(edge* edges, int num_edges) {
  if (num_edges < 2) return;
  const std::size_t n = static_cast<std::size_t>(num_edges);
  RadixHistogram histogram;
  for (std::size_t i = 0; i < n; i++) histogram.add(weightKey(edges[i].w));
  std::vector<edge> buffer(n);
  radixSortByKey(
      edges, buffer.data(), n, [](const edge& e) { return weightKey(e.w); }, histogram);
  // The radix sort leaves its result in the buffer and uses the edge array as scratch space, so
  // the order has to be copied back.
  std::copy(buffer.begin(), buffer.end(), edges);
}

std::unique_ptr<universe> segment_graph(int num_vertices, int num_edges, edge* edges, float c) {
  if (num_edges != 0) sort_edges(edges, num_edges);

  auto u = std::make_unique<universe>(num_vertices);
  // threshold[root] is the component's internal difference plus c / size.
  std::vector<float> threshold(num_vertices > 0 ? num_vertices : 0, c);
  for (int i = 0; i < num_edges; i++) {
    const edge* pedge = &edges[i];
    int a = u->find(pedge->a);
    const int b = u->find(pedge->b);
    if (a != b && pedge->w <= threshold[a] && pedge->w <= threshold[b]) {
      u->join(a, b);
      // Either root may survive the join, so the threshold is stored under the one found now. With
      // c = 300, joining two single vertices by weight 10 gives 10 + 300 / 2 = 160.
      a = u->find(a);
      threshold[a] = pedge->w + c / static_cast<float>(u->size(a));
    }
  }
  return u;
}

}  // namespace pollendrift
