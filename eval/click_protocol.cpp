/*
 * Replays a click-by-click segmentation session without a user. simulateClicks starts from an
 * empty mask, takes from nextClick the unclicked pixel deepest inside a wrongly labelled region,
 * passes it to the caller's applyClick and scores the returned mask with intersectionOverUnion.
 * That mask and the map of pixels already clicked feed the next round. Ground-truth pixels with
 * neither the object nor the background value count neither as errors nor in the score.
 */
#include "eval/click_protocol.hpp"

#include <algorithm>
#include <chrono>
#include <opencv2/imgproc.hpp>

namespace pollendrift {
namespace {

bool fitsGroundTruth(const cv::Mat& groundTruth, const cv::Mat& other) {
  return !groundTruth.empty() && groundTruth.type() == CV_8UC1 && other.channels() == 1 &&
         other.size() == groundTruth.size();
}

// Distance of every region pixel to the nearest pixel outside the region, where the outside
// includes a frame one pixel beyond the image so that a region touching the border is not
// treated as endless.
cv::Mat interiorDistance(const cv::Mat& region) {
  cv::Mat padded;
  cv::copyMakeBorder(region, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::Mat distance;
  cv::distanceTransform(padded, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
  return distance(cv::Rect(1, 1, region.cols, region.rows)).clone();
}

}  // namespace

std::optional<Click> nextClick(const cv::Mat& groundTruth, const cv::Mat& mask,
                               const cv::Mat& clicked) {
  if (!fitsGroundTruth(groundTruth, mask) || !fitsGroundTruth(groundTruth, clicked) ||
      clicked.type() != CV_8UC1) {
    return std::nullopt;
  }
  const cv::Mat predicted = mask != 0;
  const cv::Mat falseNegative = (groundTruth == kObjectValue) & ~predicted;
  const cv::Mat falsePositive = (groundTruth == kBackgroundValue) & predicted;
  const cv::Mat fnDistance = interiorDistance(falseNegative);
  const cv::Mat fpDistance = interiorDistance(falsePositive);

  std::optional<Click> best;
  float bestDistance = 0.0f;
  for (int r = 0; r < groundTruth.rows; ++r) {
    const float* fn = fnDistance.ptr<float>(r);
    const float* fp = fpDistance.ptr<float>(r);
    const unsigned char* done = clicked.ptr<unsigned char>(r);
    for (int c = 0; c < groundTruth.cols; ++c) {
      // Without this skip, a mask that ignored a click would draw the same click again.
      if (done[c] != 0) continue;
      // The two regions are disjoint, so at most one distance is non-zero here.
      const float distance = std::max(fn[c], fp[c]);
      // The strict comparison from 0 passes over correct pixels and gives a tie to the first pixel
      // in row order.
      if (distance > bestDistance) {
        bestDistance = distance;
        best = Click{r, c, fn[c] > 0.0f};
      }
    }
  }
  return best;
}

double intersectionOverUnion(const cv::Mat& mask, const cv::Mat& groundTruth) {
  if (!fitsGroundTruth(groundTruth, mask)) return 0.0;
  const cv::Mat object = groundTruth == kObjectValue;
  const cv::Mat known = object | (groundTruth == kBackgroundValue);
  // If the mask covers 60 of 80 object pixels, 20 background pixels and 10 unlabelled ones, the 10
  // drop out and the score is 60 / 100 = 0.6.
  const cv::Mat predicted = (mask != 0) & known;
  const int intersection = cv::countNonZero(predicted & object);
  const int unionCount = cv::countNonZero(predicted | object);
  // With no object and nothing predicted on labelled pixels, the two agree completely.
  if (unionCount == 0) return 1.0;
  return static_cast<double>(intersection) / unionCount;
}

int numberOfClicks(const std::vector<double>& iouAfterClick, double threshold, int maxClicks) {
  const int available = std::min<int>(maxClicks, static_cast<int>(iouAfterClick.size()));
  for (int k = 0; k < available; ++k) {
    if (iouAfterClick[k] >= threshold) return k + 1;
  }
  // A run that misses the threshold counts the same as one that reaches it on the last click.
  return maxClicks;
}

ClickRun simulateClicks(const cv::Mat& groundTruth, int maxClicks,
                        const std::function<cv::Mat(const Click&)>& applyClick) {
  ClickRun run;
  if (groundTruth.empty() || maxClicks <= 0) return run;
  cv::Mat mask = cv::Mat::zeros(groundTruth.size(), CV_8UC1);
  cv::Mat clicked = cv::Mat::zeros(groundTruth.size(), CV_8UC1);
  double iou = intersectionOverUnion(mask, groundTruth);
  for (int k = 0; k < maxClicks; ++k) {
    const std::optional<Click> click = nextClick(groundTruth, mask, clicked);
    if (click) {
      clicked.at<unsigned char>(click->row, click->col) = 1;
      const auto start = std::chrono::steady_clock::now();
      mask = applyClick(*click);
      const auto stop = std::chrono::steady_clock::now();
      run.clicks.push_back(*click);
      run.clickSeconds.push_back(std::chrono::duration<double>(stop - start).count());
      // An unusable result scores 0 and becomes an empty mask, so that the next nextClick still
      // gets one of matching size.
      if (mask.size() != groundTruth.size() || mask.channels() != 1) {
        mask = cv::Mat::zeros(groundTruth.size(), CV_8UC1);
        iou = 0.0;
      } else {
        iou = intersectionOverUnion(mask, groundTruth);
      }
    }
    // Rounds without a click repeat the last score, so iou has maxClicks entries even when clicks
    // and clickSeconds are shorter.
    run.iou.push_back(iou);
  }
  return run;
}

}  // namespace pollendrift
