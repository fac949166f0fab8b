// The simulated user of click-based segmentation research: where the next click goes, how a mask
// is scored against ground truth, and how many clicks a method needs.
#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

namespace pollendrift {

/// Ground-truth values: object and background; every other value is ignored (an unknown band).
constexpr unsigned char kObjectValue = 255;
constexpr unsigned char kBackgroundValue = 0;

/// One simulated click: a pixel (row, column) and its button (positive = left = object).
struct Click {
  int row = 0;
  int col = 0;
  bool positive = true;
};

/// The next click of the robot user. `groundTruth` is CV_8U (255 object, 0 background, other
/// values ignored), `mask` a single-channel matrix of the same size (non-zero = object),
/// `clicked` CV_8U of the same size (non-zero = already clicked, never clicked again). The click
/// goes to the unclicked pixel deepest inside the false-negative or false-positive region, with
/// the image border counting as a boundary (Euclidean distance, first in raster order on ties);
/// it is positive when that pixel is a false negative. Returns nothing when there is no error
/// pixel left to click, or when the sizes or types do not fit.
std::optional<Click> nextClick(const cv::Mat& groundTruth, const cv::Mat& mask,
                               const cv::Mat& clicked);

/// Intersection over union of `mask` (single channel, non-zero = object) with the object of
/// `groundTruth` (CV_8U, same size), ignored pixels left out of both. 1 when both are empty;
/// 0 when the sizes or types do not fit.
double intersectionOverUnion(const cv::Mat& mask, const cv::Mat& groundTruth);

/// NoC: the first click count k (from 1) with iouAfterClick[k-1] >= threshold, or maxClicks if
/// no click among the first maxClicks reaches it.
int numberOfClicks(const std::vector<double>& iouAfterClick, double threshold, int maxClicks);

/// What one method did with one photo under the robot user.
struct ClickRun {
  std::vector<Click> clicks;         ///< the clicks made, in order
  std::vector<double> iou;           ///< IoU after click 1..maxClicks (index k-1)
  std::vector<double> clickSeconds;  ///< time the method took for each click made
};

/// Runs the robot user for up to maxClicks clicks, starting from an empty mask. `applyClick`
/// hands one click to the method and returns its new mask (single channel, the size of
/// `groundTruth`, non-zero = object). When no error pixel is left to click the user stops and
/// the last IoU holds for the remaining click counts. A mask of the wrong size scores 0.
ClickRun simulateClicks(const cv::Mat& groundTruth, int maxClicks,
                        const std::function<cv::Mat(const Click&)>& applyClick);

}  // namespace pollendrift
