#include "features/color_histograms.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

#include "common/parallel_work.hpp"

namespace pollendrift {
namespace {

int numberOfBins(int binSize) { return static_cast<int>(std::ceil(256.0 / binSize)); }

// Per-channel contributions to the colour cell, so that a pixel costs three lookups and two adds.
struct CellTables {
  int c0[256], c1[256], c2[256];
};

CellTables makeCellTables(int binSize) {
  const int numBins = numberOfBins(binSize);
  CellTables tables{};
  for (int v = 0; v < 256; ++v) {
    const int digit = v / binSize;
    tables.c0[v] = digit * numBins * numBins;
    tables.c1[v] = digit * numBins;
    tables.c2[v] = digit;
  }
  return tables;
}

bool isColorInput(const cv::Mat& image, int binSize, const char* caller) {
  if (image.type() != CV_8UC3 || image.dims != 2) {
    std::cout << caller << ": the image should be an 8-bit three-channel matrix" << std::endl;
    return false;
  }
  if (binSize < 1) {
    std::cout << caller << ": binSize should be 1 or more" << std::endl;
    return false;
  }
  return true;
}

// Calls visit(row, label, firstColumn, length) for every run of equal labels along each row of
// rows y0..y1-1.
template <typename Visit>
void forEachRun(const cv::Mat& segmentation, int y0, int y1, Visit&& visit) {
  for (int i = y0; i < y1; ++i) {
    const int* label = segmentation.ptr<int>(i);
    for (int j = 0; j < segmentation.cols;) {
      int end = j + 1;
      while (end < segmentation.cols && label[end] == label[j]) ++end;
      visit(i, label[j], j, end - j);
      j = end;
    }
  }
}

}  // namespace

cv::Mat getColorHistogram(const cv::Mat& colorImage, const int binSize) {
  if (!isColorInput(colorImage, binSize, "getColorHistogram")) return cv::Mat();
  const CellTables tables = makeCellTables(binSize);
  cv::Mat cells(colorImage.rows, colorImage.cols, CV_32S);
  cv::parallel_for_(
      cv::Range(0, colorImage.rows),
      [&](const cv::Range& rows) {
        for (int i = rows.start; i < rows.end; ++i) {
          const uchar* pixel = colorImage.ptr<uchar>(i);
          int* cell = cells.ptr<int>(i);
          for (int j = 0; j < colorImage.cols; ++j, pixel += 3) {
            cell[j] = tables.c0[pixel[0]] + tables.c1[pixel[1]] + tables.c2[pixel[2]];
          }
        }
      },
      stripesFor(colorImage.total()));
  return cells;
}

// The label map comes by value: a header that shares the caller's pixels, only read.
std::vector<std::vector<float>> getFeatureVectors_colorHist(
    const cv::Mat& inputImage, const int binSize,
    const cv::Mat segmentation) {  // NOLINT(performance-unnecessary-value-param)
  const char* const name = "getFeatureVectors_colorHist";
  if (!isColorInput(inputImage, binSize, name)) return {};
  if (segmentation.type() != CV_32SC1 || segmentation.size() != inputImage.size()) {
    std::cout << name << ": the label map should be CV_32S and of the image's size" << std::endl;
    return {};
  }
  if (segmentation.empty()) {
    std::cout << name << ": the label map has no pixels" << std::endl;
    return {};
  }
  double minValue = 0, maxValue = 0;
  cv::minMaxLoc(segmentation, &minValue, &maxValue);
  if (minValue < 1) {
    std::cout << name << ": segment numbers should be 1 or more" << std::endl;
    return {};
  }
  const int m = static_cast<int>(maxValue);
  const int numBins = numberOfBins(binSize);
  const size_t histDim = static_cast<size_t>(numBins) * numBins * numBins;
  const CellTables tables = makeCellTables(binSize);

  // Sort the pixels' colour cells by segment (counting sort) so that each segment is counted in
  // one reused integer array: exact counts whatever the image size, and no m x histDim table
  // besides the result itself. Both passes go by runs of one segment along a row, so that no
  // pixel waits for the counter the previous pixel has just updated. Bands of rows count and
  // place their pixels on their own threads; a band writes each segment's cells behind those of
  // the bands above it, so every segment's cells stand in raster order as from one pass. The
  // counts need m numbers per band, so there are fewer bands where m is large.
  const int rows = segmentation.rows;
  const size_t perBand = static_cast<size_t>(m) + 2;
  const int bands = static_cast<int>(
      std::max<size_t>(1, std::min<size_t>({static_cast<size_t>(rows),
                                            static_cast<size_t>(stripesFor(segmentation.total())),
                                            (size_t{64} << 20) / (perBand * sizeof(size_t)) + 1})));
  const auto bandRow = [&](int band) {
    return static_cast<int>(static_cast<long>(rows) * band / bands);
  };
  std::vector<size_t> fill(perBand * bands, 0);  // per band: first its counts, then its next slots
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
    for (int band = range.start; band < range.end; ++band) {
      size_t* counts = fill.data() + perBand * band;
      forEachRun(segmentation, bandRow(band), bandRow(band + 1),
                 [&](int, int label, int, int length) { counts[label] += length; });
    }
  });
  std::vector<size_t> start(perBand, 0);
  for (int s = 1; s <= m; ++s) {
    size_t next = start[s];
    for (int band = 0; band < bands; ++band) {
      size_t& slot = fill[perBand * band + s];
      const size_t count = slot;
      slot = next;
      next += count;
    }
    start[s + 1] = next;
  }
  std::vector<uint32_t> cellsBySegment(start[m + 1]);
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
    for (int band = range.start; band < range.end; ++band) {
      size_t* next = fill.data() + perBand * band;
      forEachRun(segmentation, bandRow(band), bandRow(band + 1),
                 [&](int i, int label, int j0, int length) {
                   const uchar* pixel = inputImage.ptr<uchar>(i) + static_cast<ptrdiff_t>(3) * j0;
                   uint32_t* cell = cellsBySegment.data() + next[label];
                   for (int k = 0; k < length; ++k, pixel += 3) {
                     cell[k] = static_cast<uint32_t>(tables.c0[pixel[0]] + tables.c1[pixel[1]] +
                                                     tables.c2[pixel[2]]);
                   }
                   next[label] += length;
                 });
    }
  });
  fill = std::vector<size_t>();

  // Each segment's histogram is its own: segments are counted on all threads at once.
  std::vector<std::vector<float>> histograms(m);
  cv::parallel_for_(
      cv::Range(1, m + 1),
      [&](const cv::Range& segments) {
        std::vector<uint32_t> counts(histDim, 0);
        std::vector<uint32_t> touched;
        const auto addRun = [&](uint32_t cell, uint32_t length) {
          if (counts[cell] == 0) touched.push_back(cell);
          counts[cell] += length;
        };
        for (int s = segments.start; s < segments.end; ++s) {
          const size_t first = start[s], last = start[s + 1];
          const double totalSum = static_cast<double>(last - first);
          // An empty segment divides zero by zero in every cell.
          std::vector<float>& histogram = histograms[s - 1];
          histogram.assign(histDim, last == first ? std::numeric_limits<float>::quiet_NaN() : 0.f);
          // Flat colour areas repeat one cell many times: count runs of it.
          for (size_t k = first; k < last;) {
            const uint32_t cell = cellsBySegment[k];
            size_t end = k + 1;
            while (end < last && cellsBySegment[end] == cell) ++end;
            addRun(cell, static_cast<uint32_t>(end - k));
            k = end;
          }
          for (const uint32_t cell : touched) {
            histogram[cell] = static_cast<float>(static_cast<double>(counts[cell]) / totalSum);
            counts[cell] = 0;
          }
          touched.clear();
        }
      },
      stripesFor(segmentation.total() + static_cast<size_t>(m) * histDim / 8));
  return histograms;
}

float intersectHist(const std::vector<float>& hist1, const std::vector<float>& hist2) {
  if (hist2.size() < hist1.size()) {
    std::cout << "intersectHist: hist2 is shorter than hist1" << std::endl;
    return 0.f;
  }
  float sum = 0.f;
  for (size_t i = 0; i < hist1.size(); ++i) sum += hist1[i] * hist2[i];
  return sum;
}

}  // namespace pollendrift
