#include "visualization/label_rendering.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <vector>

#include "common/global.hpp"
#include "common/parallel_work.hpp"
#include "regiongraph/region_adjacency.hpp"

namespace pollendrift {
namespace {

// How the overlay paints one segment; decided once per segment, not once per pixel.
enum class Paint : unsigned char { keep, tint, red };

// Soft label of class 1 per segment number (index 0 unused), or nothing for an unusable fLabels.
// Segment numbers outside 1..m read as "no label" through the caller's range check.
std::vector<float> classOneScores(const cv::Mat& fLabels) {
  std::vector<float> scores(1, 0.f);
  if (fLabels.cols < 1) return scores;
  scores.reserve(static_cast<size_t>(fLabels.rows) + 1);
  for (int s = 0; s < fLabels.rows; ++s) scores.push_back(fLabels.at<float>(s, 0));
  return scores;
}

// Byte patterns of 16 pixels (48 bytes, a whole number of 16-byte vectors) in B, G, R order.
struct PixelPatterns {
  uchar red[48];       // (0, 0, 255) repeated
  uchar subtract[48];  // 100 from blue and green
  uchar add[48];       // 150 to red
  PixelPatterns() : red(), subtract(), add() {
    for (int k = 0; k < 48; k += 3) {
      red[k + 2] = 255;
      subtract[k] = subtract[k + 1] = 100;
      add[k + 2] = 150;
    }
  }
};
const PixelPatterns kPatterns;

// `bytes` (a multiple of 3) of pure red pixels.
void paintRed(uchar* to, size_t bytes) {
  size_t k = 0;
  for (; k + 48 <= bytes; k += 48) std::memcpy(to + k, kPatterns.red, 48);
  std::memcpy(to + k, kPatterns.red, bytes - k);
}

// The tint of `bytes` (a multiple of 3) of pixels: blue and green less 100, red plus 150, each
// clamped to 0..255. Whole 48-byte blocks run as fixed-length loops over byte patterns, which
// the compiler turns into saturating vector arithmetic.
void paintTint(const uchar* from, uchar* to, size_t bytes) {
  size_t k = 0;
  for (; k + 48 <= bytes; k += 48) {
    for (int t = 0; t < 48; ++t) {
      const uchar value = from[k + t];
      const uchar subtract = kPatterns.subtract[t];
      const uchar add = kPatterns.add[t];
      const uchar lowered = value > subtract ? static_cast<uchar>(value - subtract) : 0;
      to[k + t] = lowered > 255 - add ? 255 : static_cast<uchar>(lowered + add);
    }
  }
  for (; k < bytes; k += 3) {
    to[k] = from[k] > 100 ? from[k] - 100 : 0;
    to[k + 1] = from[k + 1] > 100 ? from[k + 1] - 100 : 0;
    to[k + 2] = from[k + 2] < 105 ? from[k + 2] + 150 : 255;
  }
}

bool isLabelMapOfSize(const cv::Mat& segmentation, const cv::Size& size) {
  return segmentation.type() == CV_32SC1 && segmentation.dims == 2 && segmentation.size() == size;
}

}  // namespace

cv::Mat myImagesc(const cv::Mat& inputMatrix) {
  if (inputMatrix.empty()) return cv::Mat();
  if (inputMatrix.type() != CV_32SC1 || inputMatrix.dims != 2) {
    std::cout << "myImagesc: the matrix must be a single-channel CV_32S matrix" << std::endl;
    return cv::Mat();
  }
  cv::Mat answer(inputMatrix.rows, inputMatrix.cols, CV_8UC3);
  const int maxValue = matrixMaxValue<int>(inputMatrix);
  if (maxValue <= 0) {
    // 255 / maxValue would be infinite or negative; show the whole matrix at the low end.
    answer.setTo(cv::Scalar(255, 0, 0));
    return answer;
  }
  const double scale = 255.0 / maxValue;
  for (int i = 0; i < inputMatrix.rows; ++i) {
    const int* in = inputMatrix.ptr<int>(i);
    cv::Vec3b* out = answer.ptr<cv::Vec3b>(i);
    for (int j = 0; j < inputMatrix.cols; ++j) {
      // A large negative v times the scale leaves the int range; 64 bits hold every product.
      const long long x = static_cast<long long>(std::floor(in[j] * scale));
      out[j] = cv::Vec3b(static_cast<uchar>(255 - x), 0, static_cast<uchar>(x));
    }
  }
  return answer;
}

cv::Mat getSpatialOnContours(const cv::Mat& image, const cv::Mat& segmentation,
                             const cv::SparseMat& spatialMatrix) {
  if (!isLabelMapOfSize(segmentation, cv::Size(image.cols, image.rows))) {
    std::cout << "getSpatialOnContours: the segmentation must be a CV_32S map of the image's size"
              << std::endl;
    return cv::Mat();
  }
  if (spatialMatrix.dims() != 2 || spatialMatrix.type() != CV_32F) {
    std::cout << "getSpatialOnContours: the spatial matrix must be a 2-D CV_32F sparse matrix"
              << std::endl;
    return cv::Mat();
  }
  const int numRows = spatialMatrix.size(0);
  const int numCols = spatialMatrix.size(1);
  cv::Mat answer(image.rows, image.cols, CV_8U, cv::Scalar(0));
  // The boundary pixels of getContours, found row by row on OpenCV's threads: each row of the
  // picture depends only on three rows of the label map and on the (only read) affinity.
  const auto drawRow = [&](int r) {
    const int* above = segmentation.ptr<int>(r - 1);
    const int* centre = segmentation.ptr<int>(r);
    const int* below = segmentation.ptr<int>(r + 1);
    uchar* out = answer.ptr<uchar>(r);
    for (int c = 1; c + 1 < segmentation.cols; ++c) {
      const int sv = centre[c];
      // The first differing label of the 3 x 3 window, in raster order.
      int dv = sv;
      for (const int* row : {above, centre, below}) {
        if (row[c - 1] != sv) {
          dv = row[c - 1];
        } else if (row[c] != sv) {
          dv = row[c];
        } else if (row[c + 1] != sv) {
          dv = row[c + 1];
        } else {
          continue;
        }
        break;
      }
      if (dv == sv) continue;  // not a boundary pixel
      if (sv < 1 || sv > numRows || dv < 1 || dv > numCols) continue;
      const float* affinity = spatialMatrix.find<float>(sv - 1, dv - 1);
      if (affinity == nullptr || !std::isfinite(*affinity)) continue;
      const float value = *affinity * 255.0f;
      // Out-of-range values cannot come from an affinity in [0, 1]; keep the cast defined anyway.
      if (std::fabs(value) >= 2147483520.0f) continue;
      out[c] = static_cast<uchar>(static_cast<int>(value));
    }
  };
  cv::parallel_for_(
      cv::Range(1, std::max(1, image.rows - 1)),
      [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) drawRow(r);
      },
      stripesFor(image.total()));
  return answer;
}

bool drawLabelsOnContourImage(const cv::Mat& contourImage, const cv::Mat& segmentation,
                              const cv::Mat& fLabels, cv::Mat& answer) {
  if (contourImage.type() != CV_8UC3 || contourImage.dims != 2 ||
      !isLabelMapOfSize(segmentation, contourImage.size())) {
    std::cout << "labelsOnContourImage: needs a CV_8UC3 contour image and a CV_32S segmentation "
                 "of its size"
              << std::endl;
    return false;
  }
  if (!fLabels.empty() && fLabels.type() != CV_32FC1) {
    std::cout << "labelsOnContourImage: the soft labels must be CV_32F" << std::endl;
    return false;
  }
  const std::vector<float> scores = classOneScores(fLabels);
  std::vector<Paint> paint(scores.size(), Paint::keep);
  for (size_t s = 1; s < scores.size(); ++s) {
    const float f = scores[s];
    // 0.99 is compared in double precision on purpose: the float nearest 0.99 lies above it and
    // must count as confident. A NaN passes neither test and keeps the contour pixel.
    if (static_cast<double>(f) > 0.99) {
      paint[s] = Paint::red;
    } else if (f > 0.5f) {
      paint[s] = Paint::tint;
    }
  }
  const unsigned m = static_cast<unsigned>(scores.size() - 1);

  // Never draw over the inputs themselves (the first overlay shares the contour image's buffer).
  const bool overlapsInput =
      answer.data != nullptr &&
      (answer.u == contourImage.u || answer.u == segmentation.u || answer.u == fLabels.u);
  if (overlapsInput) answer.release();
  answer.create(contourImage.rows, contourImage.cols, CV_8UC3);
  const int cols = contourImage.cols;
  const auto paintRow = [&](int i) {
    const uchar* in = contourImage.ptr<uchar>(i);
    const int* labels = segmentation.ptr<int>(i);
    uchar* out = answer.ptr<uchar>(i);
    // A segment covers runs of pixels along a row; each run is painted by one rule at once.
    for (int j = 0; j < cols;) {
      const int label = labels[j];
      int end = j + 1;
      while (end < cols && labels[end] == label) ++end;
      const unsigned s = static_cast<unsigned>(label);
      // s - 1 < m also rejects 0 and negative numbers (they wrap to large unsigned values).
      const Paint rule = s - 1u < m ? paint[s] : Paint::keep;
      const uchar* from = in + 3 * static_cast<ptrdiff_t>(j);
      uchar* to = out + 3 * static_cast<ptrdiff_t>(j);
      const size_t bytes = 3 * static_cast<size_t>(end - j);
      if (rule == Paint::keep) {
        std::memcpy(to, from, bytes);
      } else if (rule == Paint::red) {
        paintRed(to, bytes);
      } else {
        paintTint(from, to, bytes);
      }
      j = end;
    }
  };
  // Rows are painted independently, on OpenCV's threads.
  cv::parallel_for_(
      cv::Range(0, contourImage.rows),
      [&](const cv::Range& rows) {
        for (int i = rows.start; i < rows.end; ++i) paintRow(i);
      },
      stripesFor(contourImage.total()));
  return true;
}

cv::Mat labelsOnContourImage(const cv::Mat& contourImage, const cv::Mat& segmentation,
                             const cv::Mat& fLabels) {
  cv::Mat answer;
  if (!drawLabelsOnContourImage(contourImage, segmentation, fLabels, answer)) return cv::Mat();
  return answer;
}

cv::Mat labelsToMask(const cv::Mat& segmentation, const cv::Mat& fLabels) {
  if (segmentation.type() != CV_32SC1 || segmentation.dims != 2) {
    std::cout << "labelsToMask: the segmentation must be a single-channel CV_32S map" << std::endl;
    return cv::Mat();
  }
  if (!fLabels.empty() && fLabels.type() != CV_32FC1) {
    std::cout << "labelsToMask: the soft labels must be CV_32F" << std::endl;
    return cv::Mat();
  }
  const std::vector<float> scores = classOneScores(fLabels);
  std::vector<int> foreground(scores.size(), 0);
  for (size_t s = 1; s < scores.size(); ++s) foreground[s] = scores[s] > 0.5f ? 1 : 0;
  const unsigned m = static_cast<unsigned>(scores.size() - 1);

  cv::Mat mask(segmentation.rows, segmentation.cols, CV_32S);
  for (int i = 0; i < segmentation.rows; ++i) {
    const int* labels = segmentation.ptr<int>(i);
    int* out = mask.ptr<int>(i);
    for (int j = 0; j < segmentation.cols; ++j) {
      const unsigned s = static_cast<unsigned>(labels[j]);
      out[j] = s - 1u < m ? foreground[s] : 0;
    }
  }
  return mask;
}

}  // namespace pollendrift
