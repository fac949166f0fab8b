// Two-class label propagation with a pull of chosen nodes towards the second class: the harmonic
// solution of a graph whose unseeded nodes may also lean to the background on their own.
#pragma once

#include <vector>

namespace pollendrift {

/// One neighbour of a node of a weighted graph and the (positive) weight of their link.
struct WeightedNeighbour {
  int node = 0;
  double weight = 0.0;
};

/// Neighbour lists of an undirected weighted graph: lists[i] holds every link of node i once, and
/// a link i-j stands in both lists with the same weight.
using NeighbourLists = std::vector<std::vector<WeightedNeighbour>>;

/// Object score f per node (1 object, 0 background) for seeds[i] = 1 (object), 2 (background) or
/// 0 (unseeded): seeded nodes keep 1 or 0, the unseeded ones are the solution of
/// (Luu + Lambda_uu) f_u = Wul f_l with L = D - W the graph Laplacian and Lambda the diagonal
/// `pull` (pull[i] >= 0 draws node i towards 0 with that strength). Unseeded nodes without a
/// path of links to a seed or to a node with a pull get 0. Sizes that differ from the graph's
/// give an empty vector.
std::vector<double> propagateWithPull(const NeighbourLists& graph, const std::vector<int>& seeds,
                                      const std::vector<double>& pull);

}  // namespace pollendrift
