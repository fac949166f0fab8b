/*
 * Scores graph nodes by solving one sparse linear system over the unseeded nodes that a seed or a
 * pull can influence. A breadth-first search finds these nodes, `index` numbers them as matrix
 * rows, and the solution is copied back into f. Seeds enter only through the diagonal and the
 * right-hand side.
 */
#include "learning/border_prior.hpp"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

namespace pollendrift {

std::vector<double> propagateWithPull(const NeighbourLists& graph, const std::vector<int>& seeds,
                                      const std::vector<double>& pull) {
  const int n = static_cast<int>(graph.size());
  if (static_cast<int>(seeds.size()) != n || static_cast<int>(pull.size()) != n) return {};
  // Also the result when nothing is anchored or the solve fails: object seeds 1, all else 0.
  std::vector<double> f(static_cast<size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    if (seeds[i] == 1) f[i] = 1.0;
  }

  // Unseeded nodes that a seed or a pull anchors: the others form singular blocks and keep 0.
  std::vector<char> anchored(static_cast<size_t>(n), 0);
  std::vector<int> queue;
  for (int i = 0; i < n; ++i) {
    if (seeds[i] != 0) continue;
    bool anchor = pull[i] > 0.0;
    for (const WeightedNeighbour& link : graph[i])
      anchor |= seeds[link.node] != 0 && link.weight > 0.0;
    if (anchor) {
      anchored[i] = 1;
      queue.push_back(i);
    }
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    for (const WeightedNeighbour& link : graph[queue[head]]) {
      if (seeds[link.node] == 0 && !anchored[link.node] && link.weight > 0.0) {
        anchored[link.node] = 1;
        queue.push_back(link.node);
      }
    }
  }
  if (queue.empty()) return f;

  // Maps a node to its row; -1 marks seeds and unanchored nodes.
  std::vector<int> index(static_cast<size_t>(n), -1);
  int u = 0;
  for (int i = 0; i < n; ++i) {
    if (anchored[i]) index[i] = u++;
  }
  std::vector<Eigen::Triplet<double, int>> entries;
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(u);
  for (int i = 0; i < n; ++i) {
    if (!anchored[i]) continue;
    const int r = index[i];
    double diagonal = pull[i];
    for (const WeightedNeighbour& link : graph[i]) {
      if (link.node == i || link.weight <= 0.0) continue;
      diagonal += link.weight;
      if (seeds[link.node] != 0) {
        // A background seed adds to the diagonal only, as its score is 0. With weight 2 to an
        // object seed, 1 to a background seed and pull 1, a node gets 2 / 4 = 0.5.
        if (seeds[link.node] == 1) rhs(r) += link.weight;
      } else if (index[link.node] >= 0) {
        entries.emplace_back(r, index[link.node], -link.weight);
      }
    }
    entries.emplace_back(r, r, diagonal);
  }
  Eigen::SparseMatrix<double> system(u, u);
  system.setFromTriplets(entries.begin(), entries.end());
  // LDLT relies on a symmetric matrix, hence on each link standing in both lists with equal
  // weight.
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(system);
  if (solver.info() != Eigen::Success) return f;
  const Eigen::VectorXd fu = solver.solve(rhs);
  if (solver.info() != Eigen::Success || !fu.allFinite()) return f;
  for (int i = 0; i < n; ++i) {
    if (index[i] >= 0) f[i] = fu(index[i]);
  }
  return f;
}

}  // namespace pollendrift
