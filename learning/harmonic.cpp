#include "learning/harmonic.hpp"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <vector>

#include "common/fatal.hpp"

namespace pollendrift {
namespace {

// W, Luu and the right-hand sides are dense copies of a sparse region graph (a handful of
// neighbours per segment), so the unseeded block is assembled from the non-zeros of W alone and
// factorised sparsely. The result is the solution of the system itself, so it does not depend on
// how it is factorised.

using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// The unseeded block of the graph: the system Luu * fu = Wul * fl, and what decides whether it
// can be solved.
struct UnseededSystem {
  int u = 0;
  std::vector<double> degree;     // Luu(r, r): all weights of row r but its own
  std::vector<int> rowStart;      // CSR of the unseeded-to-unseeded weights, row by row
  std::vector<int> rowCols;       //   (ascending columns, as they stand in W)
  std::vector<double> rowValues;  //
  std::vector<char> touchesSeed;  // a non-zero weight from r to some seeded segment
  Eigen::MatrixXd rhs;            // Wul * fl: weight from r to the seeds of each class
};

UnseededSystem assemble(const cv::Mat& W, const cv::Mat& Labels, const std::vector<int>& unseeded,
                        const std::vector<int>& unseededIndex, int numClasses) {
  UnseededSystem system;
  system.u = static_cast<int>(unseeded.size());
  system.degree.assign(system.u, 0.0);
  system.touchesSeed.assign(system.u, 0);
  system.rhs = Eigen::MatrixXd::Zero(system.u, numClasses);
  system.rowStart.reserve(system.u + 1);
  system.rowStart.push_back(0);
  for (int r = 0; r < system.u; ++r) {
    const int i = unseeded[r];
    const float* row = W.ptr<float>(i);
    double degree = 0.0;
    const auto visit = [&](int j) {
      const float v = row[j];
      // The diagonal weight cancels in L(i, i) = D(i, i) - W(i, i).
      if (v == 0.f || j == i) return;
      degree += v;
      const int s = unseededIndex[j];
      if (s >= 0) {
        system.rowCols.push_back(s);
        system.rowValues.push_back(v);
      } else {
        system.rhs(r, Labels.at<int>(j, 0) - 1) += v;
        system.touchesSeed[r] = 1;
      }
    };
    // A row is almost all zeros: test blocks at once (vectorised) and look closer only at blocks
    // holding a weight.
    constexpr int kBlock = 16;
    int j = 0;
    for (; j + kBlock <= W.cols; j += kBlock) {
      bool any = false;
      for (int k = 0; k < kBlock; ++k) any |= row[j + k] != 0.f;
      if (!any) continue;
      for (int k = 0; k < kBlock; ++k) visit(j + k);
    }
    for (; j < W.cols; ++j) visit(j);
    system.degree[r] = degree;
    system.rowStart.push_back(static_cast<int>(system.rowCols.size()));
  }
  return system;
}

// Transpose of the unseeded CSR (columns become rows, each in ascending order).
struct Transposed {
  std::vector<int> start, rows;
  std::vector<double> values;
};

Transposed transpose(const UnseededSystem& system) {
  Transposed t;
  t.start.assign(system.u + 1, 0);
  for (const int s : system.rowCols) ++t.start[s + 1];
  for (int s = 0; s < system.u; ++s) t.start[s + 1] += t.start[s];
  t.rows.resize(system.rowCols.size());
  t.values.resize(system.rowCols.size());
  std::vector<int> fill(t.start.begin(), t.start.end() - 1);
  for (int r = 0; r < system.u; ++r) {
    for (int k = system.rowStart[r]; k < system.rowStart[r + 1]; ++k) {
      const int slot = fill[system.rowCols[k]]++;
      t.rows[slot] = r;
      t.values[slot] = system.rowValues[k];
    }
  }
  return t;
}

bool isSymmetric(const UnseededSystem& system, const Transposed& t) {
  return t.start == system.rowStart && t.rows == system.rowCols && t.values == system.rowValues;
}

// Luu is a Z-matrix whose row r sums to the weight from r to the seeds. It is non-singular exactly
// when every unseeded segment reaches, along non-zero weights W(r, s) between unseeded segments, a
// segment with a non-zero weight to a seed (weakly chained diagonal dominance); a group that
// reaches none has a singular diagonal block with zero blocks beside it. For a symmetric W this is
// "every connected unseeded group touches a seed". Searched backwards from the segments next to
// seeds.
bool everyUnseededReachesASeed(const UnseededSystem& system, const Transposed& t) {
  std::vector<char> reaches(system.touchesSeed);
  std::vector<int> queue;
  for (int r = 0; r < system.u; ++r) {
    if (reaches[r]) queue.push_back(r);
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    const int s = queue[head];
    for (int k = t.start[s]; k < t.start[s + 1]; ++k) {
      const int r = t.rows[k];
      if (!reaches[r]) {
        reaches[r] = 1;
        queue.push_back(r);
      }
    }
  }
  return static_cast<int>(queue.size()) == system.u;
}

SparseMatrix laplacianBlock(const UnseededSystem& system) {
  std::vector<Eigen::Triplet<double, int>> entries;
  entries.reserve(system.rowCols.size() + system.u);
  for (int r = 0; r < system.u; ++r) {
    entries.emplace_back(r, r, system.degree[r]);
    for (int k = system.rowStart[r]; k < system.rowStart[r + 1]; ++k) {
      entries.emplace_back(r, system.rowCols[k], -system.rowValues[k]);
    }
  }
  SparseMatrix Luu(system.u, system.u);
  Luu.setFromTriplets(entries.begin(), entries.end());
  Luu.makeCompressed();
  return Luu;
}

// The solution, or nothing when the factorisation fails anyway (weights that are not
// non-negative can cancel).
template <typename Solver>
std::optional<Eigen::MatrixXd> solveWith(Solver& solver, const SparseMatrix& Luu,
                                         const Eigen::MatrixXd& rhs) {
  solver.compute(Luu);
  if (solver.info() != Eigen::Success) return std::nullopt;
  Eigen::MatrixXd fu = solver.solve(rhs);
  if (solver.info() != Eigen::Success || !fu.allFinite()) return std::nullopt;
  return fu;
}

std::optional<Eigen::MatrixXd> solveUnseeded(const UnseededSystem& system) {
  const Transposed t = transpose(system);
  if (!everyUnseededReachesASeed(system, t)) return std::nullopt;
  const SparseMatrix Luu = laplacianBlock(system);
  if (isSymmetric(system, t)) {
    // Symmetric and, with every group tied to a seed, positive definite.
    Eigen::SimplicialLDLT<SparseMatrix> solver;
    return solveWith(solver, Luu, system.rhs);
  }
  Eigen::SparseLU<SparseMatrix, Eigen::COLAMDOrdering<int>> solver;
  return solveWith(solver, Luu, system.rhs);
}

}  // namespace

cv::Mat harmonicSemiSupervised(const cv::Mat& W, const cv::Mat& Labels, const int numClasses) {
  const int m = W.rows;
  if (Labels.rows != m) {
    fatalError("harmonicSemiSupervised: The dimension of Labels do not match the dimension of W");
  }
  if (numClasses < 1) {
    std::cout << "harmonicSemiSupervised: numClasses should be 1 or more" << std::endl;
    return cv::Mat();
  }
  if (m > 0 && Labels.type() != CV_32SC1) {
    std::cout << "harmonicSemiSupervised: Labels should be a CV_32S column" << std::endl;
    return cv::Mat();
  }

  std::vector<int> unseeded, unseededIndex(m, -1);
  int numL = 0;
  bool seedsInRange = true;
  for (int i = 0; i < m; ++i) {
    const int label = Labels.at<int>(i, 0);
    if (label == 0) {
      unseededIndex[i] = static_cast<int>(unseeded.size());
      unseeded.push_back(i);
    } else {
      ++numL;
      if (label < 0 || label > numClasses) seedsInRange = false;
    }
  }
  cv::Mat fLabels(m, numClasses, CV_32F, cv::Scalar(0));
  if (numL == 0) return fLabels;

  if (!seedsInRange) {
    std::cout << "harmonicSemiSupervised: a seed's class lies outside 1.." << numClasses
              << std::endl;
    return cv::Mat();
  }
  // Where the blocks of W and of its Laplacian are cut out, these shapes end the process.
  if (W.cols != m) {
    fatalError("Number of elements in prCols doesn't match the width of the matrix");
  }
  if (W.channels() > 1) {
    fatalError("matrixToD: the matrix should have only one channel!");
  }
  if (W.depth() != CV_32F) {
    std::cout << "harmonicSemiSupervised: W should be a CV_32F matrix" << std::endl;
    return cv::Mat();
  }

  for (int i = 0; i < m; ++i) {
    const int label = Labels.at<int>(i, 0);
    if (label != 0) fLabels.at<float>(i, label - 1) = 1.f;
  }
  if (unseeded.empty()) return fLabels;

  const UnseededSystem system = assemble(W, Labels, unseeded, unseededIndex, numClasses);
  const std::optional<Eigen::MatrixXd> fu = solveUnseeded(system);
  if (!fu) {
    std::cout << "harmonicSemiSupervised: Could not solve the linear equation" << std::endl;
    return fLabels;
  }
  for (int r = 0; r < system.u; ++r) {
    float* row = fLabels.ptr<float>(unseeded[r]);
    for (int c = 0; c < numClasses; ++c) row[c] = static_cast<float>((*fu)(r, c));
  }
  return fLabels;
}

}  // namespace pollendrift
