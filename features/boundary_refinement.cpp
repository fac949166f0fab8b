#include "features/boundary_refinement.hpp"

#include <numeric>
#include <opencv2/imgproc.hpp>

namespace pollendrift {

std::vector<float> objectColourShare(const std::vector<double>& objectCounts,
                                     const std::vector<double>& backgroundCounts) {
  if (objectCounts.size() != backgroundCounts.size()) return {};
  const double cells = static_cast<double>(objectCounts.size());
  const double objectTotal = std::accumulate(objectCounts.begin(), objectCounts.end(), 0.0) + cells;
  const double backgroundTotal =
      std::accumulate(backgroundCounts.begin(), backgroundCounts.end(), 0.0) + cells;
  std::vector<float> share(objectCounts.size());
  for (size_t b = 0; b < share.size(); ++b) {
    const double pf = (objectCounts[b] + 1.0) / objectTotal;
    const double pb = (backgroundCounts[b] + 1.0) / backgroundTotal;
    share[b] = static_cast<float>(pf / (pf + pb));
  }
  return share;
}

cv::Mat refineBoundary(const cv::Mat& segmentation, const std::vector<float>& score,
                       const cv::Mat& cells, const std::vector<float>& share,
                       const BoundaryRefinement& settings) {
  if (segmentation.type() != CV_32SC1) return cv::Mat();
  const int segments = static_cast<int>(score.size());
  cv::Mat coarse(segmentation.size(), CV_8U);
  cv::parallel_for_(cv::Range(0, segmentation.rows), [&](const cv::Range& rows) {
    for (int r = rows.start; r < rows.end; ++r) {
      const int* label = segmentation.ptr<int>(r);
      uchar* out = coarse.ptr<uchar>(r);
      for (int c = 0; c < segmentation.cols; ++c) {
        const int s = label[c];
        out[c] = s >= 1 && s <= segments && score[s - 1] > 0.5F ? 1 : 0;
      }
    }
  });
  if (cells.type() != CV_32SC1 || cells.size() != segmentation.size() || settings.bandRadius < 1 ||
      segmentation.empty()) {
    return coarse;
  }

  // The band: pixels with a pixel of the other class within the radius, i.e. where the
  // neighbourhood's maximum and minimum differ.
  const cv::Mat square = cv::getStructuringElement(
      cv::MORPH_RECT, cv::Size(2 * settings.bandRadius + 1, 2 * settings.bandRadius + 1));
  cv::Mat grown, shrunk, band;
  cv::dilate(coarse, grown, square);
  cv::erode(coarse, shrunk, square);
  cv::compare(grown, shrunk, band, cv::CMP_NE);

  const double weight = settings.superpixelWeight;
  const int cellCount = static_cast<int>(share.size());
  bool cellsFit = true;
  cv::Mat refined = coarse.clone();
  for (int r = 0; r < segmentation.rows; ++r) {
    const uchar* inBand = band.ptr<uchar>(r);
    const int* label = segmentation.ptr<int>(r);
    const int* cell = cells.ptr<int>(r);
    uchar* out = refined.ptr<uchar>(r);
    for (int c = 0; c < segmentation.cols; ++c) {
      if (inBand[c] == 0) continue;
      const int s = label[c];
      const double f = s >= 1 && s <= segments ? score[s - 1] : 0.0;
      if (cell[c] < 0 || cell[c] >= cellCount) {
        cellsFit = false;
        continue;
      }
      out[c] = weight * f + (1.0 - weight) * share[cell[c]] > 0.5 ? 1 : 0;
    }
  }
  if (!cellsFit) return coarse;
  if (settings.medianSize > 1) {
    cv::Mat smoothed;
    cv::medianBlur(refined, smoothed, settings.medianSize | 1);
    smoothed.copyTo(refined, band);
  }
  return refined;
}

}  // namespace pollendrift
