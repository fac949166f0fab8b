/*
 * Builds a mask by majority vote: one pass counts object against background pixels per label, a
 * second gives every pixel its segment's verdict.
 */
#include "eval/oracle.hpp"

#include <vector>

#include "eval/click_protocol.hpp"

namespace pollendrift {

cv::Mat oracleMask(const cv::Mat& segmentation, const cv::Mat& groundTruth) {
  if (segmentation.type() != CV_32SC1 || groundTruth.type() != CV_8UC1 ||
      segmentation.size() != groundTruth.size()) {
    return cv::Mat();
  }
  double minLabel = 0.0, maxLabel = 0.0;
  if (!segmentation.empty()) cv::minMaxLoc(segmentation, &minLabel, &maxLabel);
  // Labels index `votes` directly, so a negative one would reach before its start.
  if (minLabel < 0) return cv::Mat();
  // votes[s] = object pixels minus background pixels of segment s.
  std::vector<long> votes(static_cast<size_t>(maxLabel) + 1, 0);
  for (int r = 0; r < segmentation.rows; ++r) {
    const int* label = segmentation.ptr<int>(r);
    const unsigned char* truth = groundTruth.ptr<unsigned char>(r);
    for (int c = 0; c < segmentation.cols; ++c) {
      if (truth[c] == kObjectValue) ++votes[label[c]];
      if (truth[c] == kBackgroundValue) --votes[label[c]];
    }
  }
  cv::Mat mask(segmentation.size(), CV_8UC1);
  for (int r = 0; r < segmentation.rows; ++r) {
    const int* label = segmentation.ptr<int>(r);
    unsigned char* out = mask.ptr<unsigned char>(r);
    // With 6 object, 4 background and 9 ignored pixels a segment has 2 votes and becomes object; 5
    // against 5 gives 0, background.
    for (int c = 0; c < segmentation.cols; ++c) out[c] = votes[label[c]] > 0 ? 1 : 0;
  }
  return mask;
}

}  // namespace pollendrift
