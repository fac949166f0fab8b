// Pollendrift's main road driven by the robot user: the driver's preparation, then every click
// through the same click handling as a mouse press in the labelling window.
#pragma once

#include <opencv2/core.hpp>

#include "app/interactive_segmentation.hpp"
#include "eval/click_protocol.hpp"

namespace pollendrift {

/// The labelling record of one prepared photo, filled as the driver fills it before it opens
/// the window; `m` is the superpixel count.
struct PollendriftSession {
  ImIntSeg record;
  int m = 0;
};

/// Runs the driver's preparation on `image` (CV_8UC3) and fills the record. A photo the
/// preparation cannot segment gives a session with m = 0 (its clicks then change nothing).
PollendriftSession startPollendrift(const cv::Mat& image);

/// Applies `click` through applyClick as a left (positive) or right (negative) button press at
/// its pixel, and returns the mask the driver would write now: labelsToMask of the record's
/// segmentation and fLabels, CV_32S 0/1 of the photo's size (all 0 for an m = 0 session).
cv::Mat pollendriftClick(PollendriftSession& session, const Click& click);

}  // namespace pollendrift
