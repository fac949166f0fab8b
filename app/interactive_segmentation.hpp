// The state of one interactive labelling run and the mouse handling that seeds segments.
#pragma once

#include <memory>
#include <opencv2/core.hpp>

#include "app/preparation.hpp"

namespace pollendrift {

/// Everything the mouse callback reads and replaces while the window is open. The driver fills
/// it once; after that only applyClick replaces `Labels` entries, `fLabels` and
/// `labelsOnContourImage`.
struct ImIntSeg {
  cv::Mat image;                 ///< the photo, CV_8UC3
  cv::Mat contourImage;          ///< photo plus contour view, CV_8UC3; never changed
  cv::Mat labelsOnContourImage;  ///< what the window shows: the latest overlay, CV_8UC3
  cv::Mat segmentation;          ///< label map, CV_32S, segments 1..m
  cv::Mat W;                     ///< m x m CV_32F affinities
  cv::Mat Labels;                ///< m x 1 CV_32S seeds: 0 none, 1 foreground, 2 background
  cv::Mat fLabels;               ///< m x numOfClasses CV_32F soft labels
  int numOfClasses = 0;          ///< classes of the propagation (2 on the main road)
};

/// The record of a prepared photo, filled the way the window starts: its photo, W, the zero
/// Labels and fLabels, numOfClasses, the label map, and the contour image both as
/// `contourImage` and as the overlay shown first. Labels and fLabels are copies, so that clicks
/// never write into `run`; the other members share their buffers with `run`'s.
std::unique_ptr<ImIntSeg> makeImIntSeg(const Preparation& run);

/// Title of the labelling window; the driver creates it and the callback shows into it.
inline constexpr const char* kWindowTitle = "Pollendrift";

/// Applies one mouse event to the record: cv::EVENT_LBUTTONDOWN seeds the segment under (X, Y)
/// (X the column, Y the row) with class 1, cv::EVENT_RBUTTONDOWN with class 2, overwriting an
/// earlier seed; then the record's fLabels become harmonicSemiSupervised(W, Labels,
/// numOfClasses) and its labelsOnContourImage the overlay of the new fLabels on contourImage.
/// Returns true when the event seeded a segment. Any other event, a position outside the label
/// map, or a segment number outside 1..Labels.rows changes nothing and returns false.
bool applyClick(ImIntSeg& input, int event, int X, int Y);

/// highgui mouse callback for the window kWindowTitle; `param` is the ImIntSeg record. Every
/// event first re-shows the record's current overlay (so the overlay of a press appears with the
/// next event, normally its release), then goes through applyClick. A null `param` is ignored.
void interactiveImageSegmentation(int event, int X, int Y, int flags, void* param);

}  // namespace pollendrift
