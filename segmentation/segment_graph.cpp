#include "segmentation/segment_graph.hpp"

#include <algorithm>
#include <vector>

namespace pollendrift {

std::unique_ptr<universe> segment_graph(int num_vertices, int num_edges, edge* edges, float c) {
  if (num_edges != 0) std::sort(edges, edges + num_edges);

  auto u = std::make_unique<universe>(num_vertices);
  // threshold[root] is the component's internal difference plus c / size.
  std::vector<float> threshold(num_vertices > 0 ? num_vertices : 0, c);

  for (int i = 0; i < num_edges; i++) {
    const edge* pedge = &edges[i];
    int a = u->find(pedge->a);
    const int b = u->find(pedge->b);
    if (a != b && pedge->w <= threshold[a] && pedge->w <= threshold[b]) {
      u->join(a, b);
      a = u->find(a);
      threshold[a] = pedge->w + c / static_cast<float>(u->size(a));
    }
  }
  return u;
}

}  // namespace pollendrift
