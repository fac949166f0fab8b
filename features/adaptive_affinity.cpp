/*
 * Builds the measurements behind link weights between touching superpixels and turns them into one
 * number. Colour cells are gathered into sorted sparse histograms, which the Bhattacharyya
 * distance compares by a linear merge, while a Lab gradient image is averaged along the contours
 * of a label map. The affinity function then combines one colour distance with one mean gradient,
 * using medians that its caller supplies in the scales. The functions share no mutable state, and
 * unusable map types or sizes give empty results where they are checked.
 */
#include "features/adaptive_affinity.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <unordered_map>

namespace pollendrift {
namespace {

constexpr double kSmallestOverlap = 1e-4;
// This floor takes over once the exponent falls below about -13.8, so a link stays positive
// however different its two sides are.
constexpr double kSmallestWeight = 1e-6;
// Keeps the divisors in adaptiveAffinity above zero when a photo is so flat that a median is 0,
// provided the scales are positive.
constexpr double kSmallestMedian = 1e-6;

// Sorts the caller's list in place so that equal cells become neighbours, then merges them: (7,2),
// (3,1), (7,4) gives cells 3, 7 with counts 1, 6 and total 7. The ascending, distinct order is
// what bhattacharyyaDistance relies on.
SparseHistogram fromCounts(std::vector<std::pair<int, int>>& cellCounts) {
  std::sort(cellCounts.begin(), cellCounts.end());
  SparseHistogram histogram;
  for (size_t k = 0; k < cellCounts.size();) {
    size_t end = k;
    int count = 0;
    while (end < cellCounts.size() && cellCounts[end].first == cellCounts[k].first) {
      count += cellCounts[end].second;
      ++end;
    }
    histogram.cells.push_back(cellCounts[k].first);
    histogram.counts.push_back(count);
    histogram.total += count;
    k = end;
  }
  return histogram;
}

}  // namespace

std::vector<SparseHistogram> sparseHistograms(const cv::Mat& cells, const cv::Mat& segmentation,
                                              int m) {
  if (cells.type() != CV_32SC1 || segmentation.type() != CV_32SC1 ||
      cells.size() != segmentation.size() || m < 0) {
    return {};
  }
  // Runs of one cell within one segment along a row are counted once: flat areas are common.
  std::vector<std::vector<std::pair<int, int>>> runs(static_cast<size_t>(m));
  for (int r = 0; r < cells.rows; ++r) {
    const int* cell = cells.ptr<int>(r);
    const int* label = segmentation.ptr<int>(r);
    for (int c = 0; c < cells.cols;) {
      int end = c + 1;
      while (end < cells.cols && cell[end] == cell[c] && label[end] == label[c]) ++end;
      if (label[c] >= 1 && label[c] <= m) runs[label[c] - 1].emplace_back(cell[c], end - c);
      c = end;
    }
  }
  std::vector<SparseHistogram> histograms(static_cast<size_t>(m));
  for (int s = 0; s < m; ++s) {
    histograms[s] = fromCounts(runs[s]);
    // Swapping with an empty vector releases the segment's run storage at once, whereas clear()
    // would keep its capacity until the function returns.
    std::vector<std::pair<int, int>>().swap(runs[s]);
  }
  return histograms;
}

// The index runs on from the start of row 0, so `cells` must be a continuous CV_32S matrix and
// every entry of `pixels` must lie inside it; neither is checked here.
SparseHistogram sparseHistogramOf(const cv::Mat& cells, const std::vector<int>& pixels) {
  std::vector<std::pair<int, int>> cellCounts;
  cellCounts.reserve(pixels.size());
  const int* cell = cells.ptr<int>(0);
  for (const int p : pixels) cellCounts.emplace_back(cell[p], 1);
  return fromCounts(cellCounts);
}

double bhattacharyyaDistance(const SparseHistogram& p, const SparseHistogram& q) {
  double overlap = 0.0;
  if (p.total > 0 && q.total > 0) {
    size_t i = 0, j = 0;
    while (i < p.cells.size() && j < q.cells.size()) {
      if (p.cells[i] < q.cells[j]) {
        ++i;
      } else if (q.cells[j] < p.cells[i]) {
        ++j;
      } else {
        // Raw counts are multiplied here and both totals divided out once after the loop. Counts
        // 1, 3 against 3, 1 over the same cells give 2 * sqrt(3) / 4 = 0.866, a distance of about
        // 0.144.
        overlap += std::sqrt(static_cast<double>(p.counts[i]) * q.counts[j]);
        ++i;
        ++j;
      }
    }
    overlap /= std::sqrt(static_cast<double>(p.total) * static_cast<double>(q.total));
  }
  return -std::log(std::max(kSmallestOverlap, overlap));
}

cv::Mat labGradientMagnitude(const cv::Mat& photo) {
  if (photo.type() != CV_8UC3 || photo.empty()) return cv::Mat();
  cv::Mat magnitude(photo.size(), CV_32F);
  // Strips of rows, each with one row of margin above and below (reflected at the photo's
  // edges as the filter does), so that the float Lab copies stay small and strips run in
  // parallel.
  constexpr int kStrip = 128;
  const int strips = (photo.rows + kStrip - 1) / kStrip;
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
    for (int strip = range.start; strip < range.end; ++strip) {
      const int first = strip * kStrip, last = std::min(photo.rows, first + kStrip);
      const int top = std::max(0, first - 1), bottom = std::min(photo.rows, last + 1);
      cv::Mat scaled, lab, dx, dy;
      photo.rowRange(top, bottom).convertTo(scaled, CV_32FC3, 1.0 / 255.0);
      cv::cvtColor(scaled, lab, cv::COLOR_BGR2Lab);
      // Inside the photo the margin rows are real neighbours; at its edges the strip's own
      // border is the photo's, reflected.
      const int above = first - top, below = bottom - last;
      cv::Mat padded;
      // A side that already has a real margin row gets no border, so `padded` has exactly one
      // extra row above and below in either case, and photo row `first` is always its row 1.
      cv::copyMakeBorder(lab, padded, 1 - above, 1 - below, 1, 1, cv::BORDER_REFLECT_101);
      cv::Sobel(padded, dx, CV_32F, 1, 0, 3);
      cv::Sobel(padded, dy, CV_32F, 0, 1, 3);
      for (int r = first; r < last; ++r) {
        const int local = r - first + 1;
        // Skips the padded left column, which holds three channel values.
        const float* x = dx.ptr<float>(local) + 3;
        const float* y = dy.ptr<float>(local) + 3;
        float* g = magnitude.ptr<float>(r);
        for (int c = 0; c < photo.cols; ++c, x += 3, y += 3) {
          const float sum =
              x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + y[0] * y[0] + y[1] * y[1] + y[2] * y[2];
          // The 3 x 3 Sobel weights sum to 4 on each side, two pixels apart, so dividing by 8
          // makes a ramp of one Lab unit per pixel measure 1.
          g[c] = std::sqrt(sum) / 8.0F;
        }
      }
    }
  });
  return magnitude;
}

std::vector<ContourStatistics> contourStatistics(const cv::Mat& segmentation,
                                                 const cv::Mat& gradient, cv::Rect area) {
  if (segmentation.type() != CV_32SC1 || gradient.type() != CV_32FC1 ||
      segmentation.size() != gradient.size()) {
    return {};
  }
  area &= cv::Rect(0, 0, segmentation.cols, segmentation.rows);
  std::unordered_map<std::uint64_t, ContourStatistics> pairs;
  const auto add = [&pairs](int a, int b, double g) {
    if (a > b) std::swap(a, b);
    // Going through uint32_t stops a negative label from sign-extending over the other half of the
    // key.
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32U) |
                              static_cast<std::uint32_t>(b);
    ContourStatistics& entry = pairs[key];
    entry.a = a;
    entry.b = b;
    ++entry.pairs;
    entry.gradientSum += g;
  };
  for (int r = area.y; r < area.y + area.height; ++r) {
    const int* label = segmentation.ptr<int>(r);
    const int* below = r + 1 < segmentation.rows ? segmentation.ptr<int>(r + 1) : nullptr;
    const float* g = gradient.ptr<float>(r);
    const float* gBelow = below != nullptr ? gradient.ptr<float>(r + 1) : nullptr;
    for (int c = area.x; c < area.x + area.width; ++c) {
      // Looking only right and down counts each pixel pair once. The limit is the map's edge, not
      // the area's, so adjoining areas together count the pairs across their common border exactly
      // once.
      if (c + 1 < segmentation.cols && label[c + 1] != label[c]) {
        add(label[c], label[c + 1], 0.5 * (g[c] + g[c + 1]));
      }
      if (below != nullptr && below[c] != label[c])
        add(label[c], below[c], 0.5 * (g[c] + gBelow[c]));
    }
  }
  std::vector<ContourStatistics> result;
  result.reserve(pairs.size());
  for (const auto& entry : pairs) result.push_back(entry.second);
  // The hash map's iteration order is unspecified; sorting makes the result reproducible.
  std::sort(result.begin(), result.end(),
            [](const ContourStatistics& x, const ContourStatistics& y) {
              return x.a != y.a ? x.a < y.a : x.b < y.b;
            });
  return result;
}

std::vector<ContourStatistics> contourStatistics(const cv::Mat& segmentation,
                                                 const cv::Mat& gradient) {
  return contourStatistics(segmentation, gradient,
                           cv::Rect(0, 0, segmentation.cols, segmentation.rows));
}

double adaptiveAffinity(double colourDistance, double meanGradient,
                        const AdaptiveAffinityScales& scales) {
  const double colour =
      colourDistance / (scales.colourScale * std::max(kSmallestMedian, scales.colourMedian));
  const double edge =
      meanGradient / (scales.gradientScale * std::max(kSmallestMedian, scales.gradientMedian));
  // With the default scales, a distance and a gradient both equal to their medians give 1 and 0.5,
  // hence exp(-1.25), about 0.287.
  return std::max(kSmallestWeight, std::exp(-colour * colour - edge * edge));
}

double medianOf(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                   values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  // nth_element left nothing larger than `upper` in front of it, so the lower middle value is the
  // maximum of that part: 4, 1, 3, 2 gives upper 3, lower 2 and median 2.5.
  const double lower =
      *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
  return 0.5 * (lower + upper);
}

}  // namespace pollendrift
