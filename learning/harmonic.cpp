#include "learning/harmonic.hpp"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include "common/fatal.hpp"
#include "common/parallel_work.hpp"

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

// Calls visit(j, value) for the non-zeros of row i of a dense W, columns ascending.
struct DenseRows {
  const cv::Mat& W;
  template <typename Visit>
  void forEachNonZero(int i, Visit&& visit) const {
    const float* row = W.ptr<float>(i);
    // A row is almost all zeros: test blocks at once (vectorised) and look closer only at blocks
    // holding a weight.
    constexpr int kBlock = 16;
    int j = 0;
    for (; j + kBlock <= W.cols; j += kBlock) {
      bool any = false;
      for (int k = 0; k < kBlock; ++k) any |= row[j + k] != 0.f;
      if (!any) continue;
      for (int k = 0; k < kBlock; ++k) {
        if (row[j + k] != 0.f) visit(j + k, row[j + k]);
      }
    }
    for (; j < W.cols; ++j) {
      if (row[j] != 0.f) visit(j, row[j]);
    }
  }
};

// The same for compressed rows; they hold no zeros, but a zero would be skipped alike.
struct CompressedRows {
  const SparseAffinity& W;
  template <typename Visit>
  void forEachNonZero(int i, Visit&& visit) const {
    for (int k = W.rowStart[i]; k < W.rowStart[i + 1]; ++k) {
      if (W.values[k] != 0.f) visit(W.cols[k], W.values[k]);
    }
  }
};

// Both kinds of W give their non-zeros in the same order, so the sums below are formed in the
// same order and the system is the same to the last bit.
template <typename Rows>
UnseededSystem assemble(const Rows& W, const cv::Mat& Labels, const std::vector<int>& unseeded,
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
    double degree = 0.0;
    W.forEachNonZero(i, [&](int j, float v) {
      // The diagonal weight cancels in L(i, i) = D(i, i) - W(i, i).
      if (j == i) return;
      degree += v;
      const int s = unseededIndex[j];
      if (s >= 0) {
        system.rowCols.push_back(s);
        system.rowValues.push_back(v);
      } else {
        system.rhs(r, Labels.at<int>(j, 0) - 1) += v;
        system.touchesSeed[r] = 1;
      }
    });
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

namespace {

// The checks and the result shared by both kinds of W; `checkW` runs once anything is seeded and
// says whether W can be used (printing why not).
template <typename Rows, typename CheckW>
cv::Mat propagate(const Rows& rows, int m, const cv::Mat& Labels, int numClasses, CheckW checkW) {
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
  if (!checkW()) return cv::Mat();

  for (int i = 0; i < m; ++i) {
    const int label = Labels.at<int>(i, 0);
    if (label != 0) fLabels.at<float>(i, label - 1) = 1.f;
  }
  if (unseeded.empty()) return fLabels;

  const UnseededSystem system = assemble(rows, Labels, unseeded, unseededIndex, numClasses);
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

SparseAffinity noAffinity(const char* why) {
  std::cout << "sparseAffinityOf: " << why << std::endl;
  return SparseAffinity();
}

}  // namespace

cv::Mat harmonicSemiSupervised(const cv::Mat& W, const cv::Mat& Labels, const int numClasses) {
  const int m = W.rows;
  return propagate(DenseRows{W}, m, Labels, numClasses, [&] {
    // Where the blocks of W and of its Laplacian are cut out, these shapes end the process.
    if (W.cols != m) {
      fatalError("Number of elements in prCols doesn't match the width of the matrix");
    }
    if (W.channels() > 1) fatalError("matrixToD: the matrix should have only one channel!");
    if (W.depth() != CV_32F) {
      std::cout << "harmonicSemiSupervised: W should be a CV_32F matrix" << std::endl;
      return false;
    }
    return true;
  });
}

cv::Mat harmonicSemiSupervised(const SparseAffinity& W, const cv::Mat& Labels,
                               const int numClasses) {
  return propagate(CompressedRows{W}, W.m, Labels, numClasses, [&] {
    if (W.rowStart.size() != static_cast<size_t>(W.m) + 1 || W.cols.size() != W.values.size() ||
        static_cast<size_t>(W.rowStart.back()) != W.cols.size()) {
      std::cout << "harmonicSemiSupervised: the compressed rows of W are inconsistent" << std::endl;
      return false;
    }
    return true;
  });
}

SparseAffinity sparseAffinityOf(const cv::SparseMat& W) {
  if (W.dims() == 0) return SparseAffinity();
  if (W.dims() != 2 || W.type() != CV_32F || W.size(0) != W.size(1)) {
    return noAffinity("the affinity must be a square two-dimensional CV_32F matrix");
  }
  SparseAffinity rows;
  rows.m = W.size(0);
  rows.rowStart.assign(static_cast<size_t>(rows.m) + 1, 0);
  for (auto it = W.begin(); it != W.end(); ++it) {
    if (it.value<float>() != 0.f) ++rows.rowStart[it.node()->idx[0] + 1];
  }
  for (int i = 0; i < rows.m; ++i) rows.rowStart[i + 1] += rows.rowStart[i];
  rows.cols.resize(rows.rowStart.back());
  rows.values.resize(rows.rowStart.back());
  std::vector<int> fill(rows.rowStart.begin(), rows.rowStart.end() - 1);
  for (auto it = W.begin(); it != W.end(); ++it) {
    const float v = it.value<float>();
    if (v == 0.f) continue;
    const int slot = fill[it.node()->idx[0]]++;
    rows.cols[slot] = it.node()->idx[1];
    rows.values[slot] = v;
  }
  // The hash table gives each row's elements in no particular order; a row has a handful.
  cv::parallel_for_(
      cv::Range(0, rows.m),
      [&](const cv::Range& range) {
        std::vector<std::pair<int, float>> row;
        for (int i = range.start; i < range.end; ++i) {
          const int first = rows.rowStart[i], last = rows.rowStart[i + 1];
          row.clear();
          for (int k = first; k < last; ++k) row.emplace_back(rows.cols[k], rows.values[k]);
          std::sort(row.begin(), row.end(),
                    [](const auto& a, const auto& b) { return a.first < b.first; });
          for (int k = first; k < last; ++k) {
            rows.cols[k] = row[k - first].first;
            rows.values[k] = row[k - first].second;
          }
        }
      },
      stripesFor(rows.cols.size() * 16));
  return rows;
}

SparseAffinity sparseAffinityOf(const cv::Mat& W) {
  if (W.dims != 2 || W.type() != CV_32FC1 || W.rows != W.cols) {
    return noAffinity("the affinity must be a square CV_32F matrix");
  }
  SparseAffinity rows;
  rows.m = W.rows;
  rows.rowStart.reserve(static_cast<size_t>(rows.m) + 1);
  rows.rowStart.push_back(0);
  const DenseRows dense{W};
  for (int i = 0; i < rows.m; ++i) {
    dense.forEachNonZero(i, [&](int j, float v) {
      rows.cols.push_back(j);
      rows.values.push_back(v);
    });
    rows.rowStart.push_back(static_cast<int>(rows.cols.size()));
  }
  if (rows.m == 0) rows.rowStart.clear();
  return rows;
}

}  // namespace pollendrift
