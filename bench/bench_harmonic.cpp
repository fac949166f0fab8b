// Times harmonicSemiSupervised against the dense LU solve of the same system (the peer), on
// region graphs shaped like an over-segmentation, and checks both against a double-precision dense
// solve. Prints medians, their ratio and the largest differences.
//
//   bench_harmonic [--reps N] [--dense-reps N] [--sizes 500,2000,4000]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <opencv2/core.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/global.hpp"
#include "learning/harmonic.hpp"
#include "learning/laplacian.hpp"

namespace {

using namespace pollendrift;

// A grid of segments, each linked to its right, lower and lower-right neighbours and back (six
// neighbours inside the grid), symmetric weights in [e^-2, 1] as getSpatial_colorHist gives them.
cv::Mat regionGraph(int m, std::mt19937& rng) {
  // More columns than rows: m = 500 gives sqrt(800) = 28.3, hence 29 columns and 18 rows, the last
  // holding only 7 segments.
  const int cols = static_cast<int>(std::ceil(std::sqrt(m * 1.6)));
  std::uniform_real_distribution<float> weight(std::exp(-2.f), 1.f);
  cv::Mat W = cv::Mat::zeros(m, m, CV_32F);
  for (int a = 0; a < m; ++a) {
    const int c = a % cols;
    // Only forward links are listed, so each pair draws its weight once. The -1 keeps the last
    // column from linking to the start of the next row.
    const int neighbours[] = {c + 1 < cols ? a + 1 : -1, a + cols,
                              c + 1 < cols ? a + cols + 1 : -1};
    for (const int b : neighbours) {
      // Drops links past the partly filled last row: with m = 500 and 29 columns, segment 480 has
      // no lower neighbour, since 509 is out of range.
      if (b < 0 || b >= m) continue;
      // Both entries take the same draw, which keeps W symmetric; the diagonal stays 0.
      W.at<float>(a, b) = W.at<float>(b, a) = weight(rng);
    }
  }
  return W;
}

// Two to ten seeds on distinct segments, both classes present.
cv::Mat seeds(int m, std::mt19937& rng) {
  cv::Mat Labels = cv::Mat::zeros(m, 1, CV_32S);
  const int count = 2 + static_cast<int>(rng() % 9);
  for (int k = 0; k < count;) {
    const int s = static_cast<int>(rng() % m);
    // A segment drawn twice is drawn again without advancing k, so the seed count stays exact and
    // the classes keep alternating 1, 2, 1.
    if (Labels.at<int>(s) != 0) continue;
    Labels.at<int>(s) = 1 + k % 2;
    ++k;
  }
  return Labels;
}

// The propagation with dense blocks and cv::solve's LU at the given depth: the way the system is
// solved without exploiting its sparsity.
cv::Mat denseHarmonic(const cv::Mat& W, const cv::Mat& Labels, int numClasses, int depth) {
  const int m = W.rows;
  cv::Mat prU(m, 1, CV_32S), prL(m, 1, CV_32S);
  int numL = 0;
  for (int i = 0; i < m; ++i) {
    const bool seeded = Labels.at<int>(i) != 0;
    prU.at<int>(i) = seeded ? 0 : 1;
    prL.at<int>(i) = seeded ? 1 : 0;
    numL += seeded;
  }
  // One row per seed in segment order, with a 1 in the column of its class: class 2 of two gives
  // 0, 1.
  cv::Mat fl = cv::Mat::zeros(numL, numClasses, depth);
  for (int i = 0, k = 0; i < m; ++i) {
    if (Labels.at<int>(i) != 0) fl.row(k++).col(Labels.at<int>(i) - 1).setTo(1.0);
  }
  cv::Mat Wd, L;
  W.convertTo(Wd, depth);
  if (depth == CV_32F) {
    L = getLaplacianMatrix(W);
  } else {
    // Degree minus weight, built in double throughout so that the reference does not inherit float
    // rounding from the row sums.
    L = -Wd;
    for (int i = 0; i < m; ++i) L.at<double>(i, i) += cv::sum(Wd.row(i))[0];
  }
  const cv::Mat Wul = subMatrix<float>(Wd, prU, prL);
  const cv::Mat Luu = subMatrix<float>(L, prU, prU);
  cv::Mat part1;
  // Solves Luu * part1 = Wul, with one right-hand side per seed, then weights the seeds' class
  // rows. An unseeded segment whose only neighbours are seeds of class 1 (weight 0.5) and class 2
  // (weight 0.25) has degree 0.75 and gets 0.667 and 0.333. The grids of regionGraph are connected
  // with positive weights, so one seed is enough to make Luu invertible.
  if (!cv::solve(Luu, Wul, part1, cv::DECOMP_LU)) {
    std::cout << "dense solve failed" << std::endl;
    std::exit(1);
  }
  const cv::Mat fu = part1 * fl;
  cv::Mat result(m, numClasses, depth);
  // Puts the rows back in segment order. The two counters step through fl and fu in the ascending
  // order in which the masks selected them.
  for (int i = 0, countL = 0, countU = 0; i < m; ++i) {
    if (Labels.at<int>(i) != 0) {
      fl.row(countL++).copyTo(result.row(i));
    } else {
      fu.row(countU++).copyTo(result.row(i));
    }
  }
  return result;
}

// Needs reps of at least 1, which main ensures. The result of the last call is left in result for
// the accuracy check. With 21 runs the value at index 10 is the true middle; an even count gives
// the upper of the two middle values.
double medianMs(int reps, const std::function<cv::Mat()>& run, cv::Mat& result) {
  std::vector<double> ms;
  for (int k = 0; k < reps; ++k) {
    const auto start = std::chrono::steady_clock::now();
    result = run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// cv::norm wants both matrices of one type, so a is widened to double first; reference must
// already be CV_64F.
double maxDifference(const cv::Mat& a, const cv::Mat& reference) {
  cv::Mat a64;
  a.convertTo(a64, CV_64F);
  return cv::norm(a64, reference, cv::NORM_INF);
}

// "500,2000" gives 500 and 2000. An item that does not start with a number makes std::stoi throw.
std::vector<int> parseSizes(const std::string& text) {
  std::vector<int> sizes;
  std::stringstream stream(text);
  for (std::string item; std::getline(stream, item, ',');) sizes.push_back(std::stoi(item));
  return sizes;
}

}  // namespace

// Options are read in pairs of name and value; unknown names are skipped with their value, and a
// last name without a value is ignored.
int main(int argc, char** argv) {
  int reps = 21, denseReps = 3;
  std::vector<int> sizes = {500, 2000, 4000};
  for (int a = 1; a + 1 < argc; a += 2) {
    if (std::strcmp(argv[a], "--reps") == 0) reps = std::atoi(argv[a + 1]);
    if (std::strcmp(argv[a], "--dense-reps") == 0) denseReps = std::atoi(argv[a + 1]);
    if (std::strcmp(argv[a], "--sizes") == 0) sizes = parseSizes(argv[a + 1]);
  }
  // std::atoi gives 0 for text that is not a number, and medianMs needs at least one run.
  reps = std::max(reps, 1);
  denseReps = std::max(denseReps, 1);
  const int numClasses = 2;
  // One generator serves all sizes in turn, so a given list of sizes repeats exactly, but the
  // graph for 2000 depends on the sizes listed before it.
  std::mt19937 rng(2024);
  std::cout << "median of " << reps << " sparse / " << denseReps << " dense calls per size\n"
            << std::setw(6) << "m" << std::setw(7) << "seeds" << std::setw(13) << "sparse ms"
            << std::setw(13) << "dense ms" << std::setw(14) << "sparse/dense" << std::setw(14)
            << "diff sparse" << std::setw(14) << "diff dense" << std::endl;
  for (const int m : sizes) {
    const cv::Mat W = regionGraph(m, rng);
    const cv::Mat Labels = seeds(m, rng);
    // Computed once per size and outside the timing, as the yardstick for both float results.
    const cv::Mat reference = denseHarmonic(W, Labels, numClasses, CV_64F);
    cv::Mat sparseResult, denseResult;
    const double sparseMs = medianMs(
        reps, [&] { return harmonicSemiSupervised(W, Labels, numClasses); }, sparseResult);
    const double denseMs = medianMs(
        denseReps, [&] { return denseHarmonic(W, Labels, numClasses, CV_32F); }, denseResult);
    // A ratio below 1 means the sparse solver was faster.
    std::cout << std::setw(6) << m << std::setw(7) << cv::countNonZero(Labels) << std::fixed
              << std::setprecision(3) << std::setw(13) << sparseMs << std::setw(13) << denseMs
              << std::setprecision(5) << std::setw(14) << sparseMs / denseMs << std::scientific
              << std::setprecision(2) << std::setw(14) << maxDifference(sparseResult, reference)
              << std::setw(14) << maxDifference(denseResult, reference) << std::defaultfloat
              << std::endl;
  }
  return 0;
}
