/*
 * Tests propagateWithPull, which spreads seed values over a weighted graph while a per-node pull
 * draws nodes towards 0. Small chains with solutions worked out by hand come first, then nodes no
 * seed can reach and inputs of the wrong size. The last test builds one random graph in two forms
 * and requires that, with no pull, the result agrees with harmonicSemiSupervised.
 */
#include <gtest/gtest.h>

#include <random>

#include "learning/border_prior.hpp"
#include "learning/harmonic.hpp"

namespace pollendrift {
namespace {

// A chain 0 - 1 - 2 - ... with the given link weights.
NeighbourLists chain(const std::vector<double>& weights) {
  // n weights join n + 1 nodes, and each link is entered at both ends. Weights {3, 1} give node 1
  // the neighbours 0 (weight 3) and 2 (weight 1).
  NeighbourLists graph(weights.size() + 1);
  for (size_t i = 0; i < weights.size(); ++i) {
    graph[i].push_back({static_cast<int>(i + 1), weights[i]});
    graph[i + 1].push_back({static_cast<int>(i), weights[i]});
  }
  return graph;
}

TEST(propagateWithPull, KnownSolutionsOnAChain) {
  struct Case {
    const char* name;
    std::vector<double> weights;
    // 1 fixes a node at value 1, 2 fixes it at 0, and 0 leaves it to be solved.
    std::vector<int> seeds;
    std::vector<double> pull;
    std::vector<double> expected;
  };
  // A free node satisfies (sum of its weights + its pull) * f = sum of weight * neighbour's f.
  // Unequal links: 4 f1 = 3 * 1 + 1 * 0, so 0.75. Pulled middle: (1 + 1 + 1) f1 = 1, so 1/3.
  const std::vector<Case> cases = {
      {"between two seeds", {1, 1}, {1, 0, 2}, {0, 0, 0}, {1, 0.5, 0}},
      {"unequal links", {3, 1}, {1, 0, 2}, {0, 0, 0}, {1, 0.75, 0}},
      {"pulled middle", {1, 1}, {1, 0, 2}, {0, 1, 0}, {1, 1.0 / 3.0, 0}},
      // A lone object seed spreads everywhere unless something pulls: 2 f1 - f2 = 1, f2 = f1.
      {"lone seed", {1, 1}, {1, 0, 0}, {0, 0, 0}, {1, 1, 1}},
      // With a pull of 1 on the far end: 2 f1 - f2 = 1 and 2 f2 - f1 = 0.
      {"lone seed, pulled end", {1, 1}, {1, 0, 0}, {0, 0, 1}, {1, 2.0 / 3.0, 1.0 / 3.0}},
      {"nothing seeded", {1, 1}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}},
      {"background seeds only", {1, 1}, {2, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const std::vector<double> f = propagateWithPull(chain(c.weights), c.seeds, c.pull);
    ASSERT_EQ(f.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < f.size(); ++i)
      EXPECT_NEAR(f[i], c.expected[i], 1e-12) << c.name << " " << i;
  }
}

TEST(propagateWithPull, UnanchoredNodesGetZeroAndSizesMustFit) {
  // Nodes 0-1 linked and seeded; 2-3 linked to each other only.
  NeighbourLists graph = chain({1});
  // The first push adds node 2 with a link to 3, the second adds node 3 with the link back.
  graph.push_back({{3, 1.0}});
  graph.push_back({{2, 1.0}});
  const std::vector<double> f = propagateWithPull(graph, {1, 0, 0, 0}, {0, 0, 0, 0});
  EXPECT_EQ(f, (std::vector<double>{1, 1, 0, 0}));
  EXPECT_TRUE(propagateWithPull(graph, {1, 0}, {0, 0, 0, 0}).empty());
  EXPECT_TRUE(propagateWithPull(graph, {1, 0, 0, 0}, {0}).empty());
}

TEST(propagateWithPull, WithoutPullIsTheHarmonicSolution) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> weight(0.01, 1.0);
  const int n = 30;
  NeighbourLists graph(n);
  cv::Mat W = cv::Mat::zeros(n, n, CV_32F);
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      // Keeps about a fifth of the pairs, plus every link i to i + 1. Those consecutive links
      // connect all 30 nodes, so each one is tied to a seed and the harmonic system can be solved.
      if ((i * 7 + j * 3) % 5 != 0 && j != i + 1) continue;
      // Rounded to float before it is stored in either form, so both solvers see identical
      // weights.
      const float w = static_cast<float>(weight(random));
      graph[i].push_back({j, w});
      graph[j].push_back({i, w});
      W.at<float>(i, j) = W.at<float>(j, i) = w;
    }
  }
  std::vector<int> seeds(n, 0);
  seeds[3] = 1;
  seeds[17] = 2;
  seeds[25] = 1;
  const cv::Mat expected = harmonicSemiSupervised(W, cv::Mat(seeds, true), 2);
  const std::vector<double> f = propagateWithPull(graph, seeds, std::vector<double>(n, 0.0));
  // Column 0 is class 1, the seeds held at 1. The reference is stored as float, hence the wider
  // tolerance.
  for (int i = 0; i < n; ++i) EXPECT_NEAR(f[i], expected.at<float>(i, 0), 1e-5) << i;
}

}  // namespace
}  // namespace pollendrift
