#include "regiongraph/region_adjacency.hpp"

#include <algorithm>
#include <iostream>

#include "common/parallel_work.hpp"

namespace pollendrift {
namespace {

bool isLabelMap(const cv::Mat& segmentation, const char* caller) {
  if (segmentation.type() == CV_32SC1 && segmentation.dims == 2) return true;
  std::cout << caller << ": the label map should be a single-channel CV_32S matrix" << std::endl;
  return false;
}

// Whether any pixel of the 3 x 3 block centred on column j of `centre` (rows above/centre/below)
// differs from `value`.
inline bool blockHoldsOther(const int* above, const int* centre, const int* below, int j,
                            int value) {
  return above[j - 1] != value || above[j] != value || above[j + 1] != value ||
         centre[j - 1] != value || centre[j + 1] != value || below[j - 1] != value ||
         below[j] != value || below[j + 1] != value;
}

inline bool blockHolds(const int* above, const int* centre, const int* below, int j, int value) {
  return above[j - 1] == value || above[j] == value || above[j + 1] == value ||
         centre[j - 1] == value || centre[j] == value || centre[j + 1] == value ||
         below[j - 1] == value || below[j] == value || below[j + 1] == value;
}

// A run of consecutive starting pixels that all counted a contact between segments a < b.
struct ContactRun {
  int a;
  int b;
  int count;
};

// One pass over the starting pixels of rows y0..y1-1. Along a boundary the same pair repeats
// pixel after pixel, so consecutive contacts of one pair are folded into a run instead of
// touching a table per pixel.
std::vector<ContactRun> collectContactRuns(const cv::Mat& segmentation, int y0, int y1) {
  std::vector<ContactRun> runs;
  int lastA = 0, lastB = 0;
  const auto count = [&](int sv, int dv) {
    const int a = std::min(sv, dv), b = std::max(sv, dv);
    if (!runs.empty() && a == lastA && b == lastB) {
      ++runs.back().count;
    } else {
      runs.push_back({a, b, 1});
      lastA = a;
      lastB = b;
    }
  };
  constexpr int kBlock = 8;
  for (int i = y0; i < y1; ++i) {
    const int* row = segmentation.ptr<int>(i);
    const int* next = segmentation.ptr<int>(i + 1);
    const auto visit = [&](int j) {
      const int sv = row[j];
      if (row[j + 1] != sv) {
        count(sv, row[j + 1]);
      } else if (next[j] != sv) {
        count(sv, next[j]);
      } else if (next[j + 1] != sv) {
        count(sv, next[j + 1]);
      }
    };
    // Most starting pixels lie inside a segment: test a block of them at once (vectorised) and
    // look at each pixel only in blocks that touch a boundary.
    const int last = segmentation.cols - 1;  // starting pixels are 0..last-1
    int j = 0;
    for (; j + kBlock <= last; j += kBlock) {
      bool boundary = false;
      for (int k = j; k < j + kBlock; ++k) {
        boundary |= (row[k] != row[k + 1]) | (row[k] != next[k]) | (row[k] != next[k + 1]);
      }
      if (!boundary) continue;
      for (int k = j; k < j + kBlock; ++k) visit(k);
    }
    for (; j < last; ++j) visit(j);
  }
  return runs;
}

// The runs of all starting rows, collected by bands of rows on OpenCV's threads and laid end to
// end in row order. A run that a band boundary splits stays two runs of the same pair; the
// counts they add up to, and the order in which pairs first appear, are those of one pass.
std::vector<ContactRun> collectContactRuns(const cv::Mat& segmentation) {
  const int startingRows = segmentation.rows - 1;
  if (startingRows <= 0) return {};
  const int bands = std::max(1, std::min(startingRows, stripesFor(segmentation.total())));
  const auto bandRow = [&](int band) {
    return static_cast<int>(static_cast<long>(startingRows) * band / bands);
  };
  std::vector<std::vector<ContactRun>> parts(static_cast<size_t>(bands));
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
    for (int band = range.start; band < range.end; ++band) {
      parts[band] = collectContactRuns(segmentation, bandRow(band), bandRow(band + 1));
    }
  });
  size_t total = 0;
  for (const auto& part : parts) total += part.size();
  std::vector<ContactRun> runs;
  runs.reserve(total);
  for (auto& part : parts) {
    runs.insert(runs.end(), part.begin(), part.end());
    part = std::vector<ContactRun>();
  }
  return runs;
}

}  // namespace

PixelList getContours(const cv::Mat& segmentation) {
  PixelList contour;
  if (!isLabelMap(segmentation, "getContours")) return contour;
  for (int i = 1; i + 1 < segmentation.rows; ++i) {
    const int* above = segmentation.ptr<int>(i - 1);
    const int* centre = segmentation.ptr<int>(i);
    const int* below = segmentation.ptr<int>(i + 1);
    for (int j = 1; j + 1 < segmentation.cols; ++j) {
      if (blockHoldsOther(above, centre, below, j, centre[j])) contour.emplace_back(i, j);
    }
  }
  return contour;
}

PixelList getContourBetweenTwoRegions(const cv::Mat& segmentation, int rg1, int rg2) {
  PixelList contour;
  if (!isLabelMap(segmentation, "getContourBetweenTwoRegions")) return contour;
  for (int i = 1; i + 1 < segmentation.rows; ++i) {
    const int* above = segmentation.ptr<int>(i - 1);
    const int* centre = segmentation.ptr<int>(i);
    const int* below = segmentation.ptr<int>(i + 1);
    for (int j = 1; j + 1 < segmentation.cols; ++j) {
      if (centre[j] == rg1 && blockHolds(above, centre, below, j, rg2)) contour.emplace_back(i, j);
    }
  }
  return contour;
}

cv::SparseMat getWeightedAdjacencyMatrix(const cv::Mat& segmentation) {
  if (!isLabelMap(segmentation, "getWeightedAdjacencyMatrix")) return cv::SparseMat();
  if (segmentation.empty()) {
    std::cout << "getWeightedAdjacencyMatrix: the label map has no pixels" << std::endl;
    return cv::SparseMat();
  }
  double minValue = 0, maxValue = 0;
  cv::minMaxLoc(segmentation, &minValue, &maxValue);
  if (minValue < 1) {
    std::cout << "getWeightedAdjacencyMatrix: segment numbers should be 1 or more" << std::endl;
    return cv::SparseMat();
  }
  const int m = static_cast<int>(maxValue);
  const int sizes[] = {m, m};
  cv::SparseMat adjacency(2, sizes, CV_32S);

  const std::vector<ContactRun> runs = collectContactRuns(segmentation);

  // Group the runs by their smaller segment (counting sort), then add up each segment's runs in a
  // flat array indexed by the other segment: linear in the number of runs and segments.
  std::vector<size_t> start(static_cast<size_t>(m) + 2, 0);
  for (const ContactRun& run : runs) ++start[run.a + 1];
  for (int a = 1; a <= m + 1; ++a) start[a] += start[a - 1];
  std::vector<std::pair<int, int>> grouped(runs.size());
  std::vector<size_t> fill(start.begin(), start.end() - 1);
  for (const ContactRun& run : runs) grouped[fill[run.a]++] = {run.b, run.count};

  std::vector<int> contacts(static_cast<size_t>(m) + 1, 0);
  std::vector<int> touched;
  for (int a = 1; a <= m; ++a) {
    for (size_t k = start[a]; k < start[a + 1]; ++k) {
      const auto [b, count] = grouped[k];
      if (contacts[b] == 0) touched.push_back(b);
      contacts[b] += count;
    }
    for (const int b : touched) {
      adjacency.ref<int>(a - 1, b - 1) = contacts[b];
      adjacency.ref<int>(b - 1, a - 1) = contacts[b];
      contacts[b] = 0;
    }
    touched.clear();
  }
  return adjacency;
}

}  // namespace pollendrift
