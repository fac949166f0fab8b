// Harmonic label propagation over a segment affinity graph.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace pollendrift {

/// Soft labels fLabels, m x numClasses CV_32F, for the m x m CV_32F affinity W (non-negative; need
/// not be symmetric) and the m x 1 CV_32S seeds Labels (0 unseeded, c in 1..numClasses seeded with
/// class c; only column 0 is read). A seeded row is one-hot; the unseeded rows are the solution of
/// Luu * part1 = Wul times the seeds' one-hot rows fl, with L = D - W the Laplacian of W, solved in
/// double precision and rounded to float. All zeros when nothing is seeded.
/// When some group of unseeded segments has no non-zero affinity path to a seed, the system is
/// singular: prints "harmonicSemiSupervised: Could not solve the linear equation" and leaves every
/// unseeded row zero. Labels with another row count than W prints a message and ends the process
/// with status 1, as does a W that is not square or has several channels (once anything is seeded).
/// Seeds outside 0..numClasses, numClasses below 1, or matrices of other types print a message
/// and give an empty matrix.
cv::Mat harmonicSemiSupervised(const cv::Mat& W, const cv::Mat& Labels, const int numClasses);

/// The non-zero elements of an m x m affinity, row by row (compressed rows): row i holds the
/// columns cols[rowStart[i]] .. cols[rowStart[i + 1] - 1], ascending, with their values. What the
/// propagation needs of a region graph, in memory linear in its edges.
struct SparseAffinity {
  int m = 0;
  std::vector<int> rowStart;  ///< m + 1 offsets into cols and values (empty while m is 0)
  std::vector<int> cols;
  std::vector<float> values;
};

/// The compressed rows of a two-dimensional m x m CV_32F cv::SparseMat: every stored element but
/// the stored zeros, so that it holds exactly the non-zeros of the dense copy of `W` (NaN
/// included). An empty (0-dimensional) matrix gives m = 0; any other shape or type prints
/// "sparseAffinityOf: ..." and gives m = 0 as well.
SparseAffinity sparseAffinityOf(const cv::SparseMat& W);

/// The compressed rows of a dense m x m CV_32F matrix: the same as sparseAffinityOf of its
/// sparse copy. Another shape or type prints "sparseAffinityOf: ..." and gives m = 0.
SparseAffinity sparseAffinityOf(const cv::Mat& W);

/// harmonicSemiSupervised on the affinity in compressed rows: exactly the soft labels that the
/// dense variant gives for the dense matrix holding the same non-zeros, with the same messages,
/// in time and memory linear in the non-zeros rather than in m * m. Labels with another row count
/// than W.m prints the same message and ends the process with status 1.
cv::Mat harmonicSemiSupervised(const SparseAffinity& W, const cv::Mat& Labels,
                               const int numClasses);

}  // namespace pollendrift
