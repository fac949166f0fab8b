// Harmonic label propagation over a segment affinity graph.
#pragma once

#include <opencv2/core.hpp>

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

}  // namespace pollendrift
