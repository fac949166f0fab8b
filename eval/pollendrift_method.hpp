// Pollendrift's main road driven by the robot user: the driver's preparation and record, then
// every click through the same click handling as a mouse press in the labelling window.
#pragma once

#include <memory>
#include <opencv2/core.hpp>

#include "app/interactive_segmentation.hpp"
#include "eval/click_protocol.hpp"

namespace pollendrift {

/// The labelling record of one prepared photo, made as the driver makes it before it opens the
/// window; `m` is the superpixel count.
struct PollendriftSession {
  std::unique_ptr<ImIntSeg> record;
  int m = 0;
};

/// Runs the driver's preparePhoto on `image` (CV_8UC3) and makes its record with makeImIntSeg.
/// A photo the preparation cannot segment gives a session with m = 0 (its clicks then change
/// nothing).
PollendriftSession startPollendrift(const cv::Mat& image);

/// The session of a photo already prepared (with any recipe): its record from makeImIntSeg.
PollendriftSession startPollendrift(const Preparation& run);

/// Applies `click` through applyClick as a left (positive) or right (negative) button press at
/// its pixel, and returns the mask the driver would write now: currentMask of the record,
/// CV_32S 0/1 of the photo's size (all 0 for an m = 0 session).
cv::Mat pollendriftClick(PollendriftSession& session, const Click& click);

}  // namespace pollendrift
