// OpenCV's GrabCut driven by the robot user's clicks: the classical peer of Pollendrift.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "eval/click_protocol.hpp"

namespace pollendrift {

/// Radius in pixels of the hard seed disk that every click paints.
constexpr int kGrabCutClickRadius = 5;
/// GrabCut iterations run after each click.
constexpr int kGrabCutIterations = 5;

/// The photo and the clicks so far; every click re-runs GrabCut from the seeds of all clicks.
struct GrabCutSession {
  cv::Mat image;  ///< CV_8UC3
  std::vector<Click> clicks;
};

/// A session on `image` (CV_8UC3, shared, not copied) with no click yet.
GrabCutSession startGrabCut(const cv::Mat& image);

/// The GrabCut seed mask (CV_8U, `size`) for `clicks`: GC_PR_BGD everywhere, a disk of radius
/// kGrabCutClickRadius of GC_FGD or GC_BGD around every click in click order, and while no
/// click is negative a one-pixel GC_BGD frame so that the background model has certain samples.
cv::Mat grabCutSeeds(cv::Size size, const std::vector<Click>& clicks);

/// Adds `click` to the session and returns GrabCut's new object mask (CV_8U, the photo's size,
/// 1 object, 0 background) after kGrabCutIterations iterations from the seeds. When GrabCut
/// cannot run (no object or no background seed, a photo too small for its colour models) the
/// mask holds the certain object seeds only.
cv::Mat grabCutClick(GrabCutSession& session, const Click& click);

}  // namespace pollendrift
