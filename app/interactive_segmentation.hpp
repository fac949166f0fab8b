// The state of one interactive labelling run and the click that seeds a segment. Nothing here
// needs a window: the window's mouse callback (app/mouse_callback.hpp), the evaluation and the
// tests all click through applyClick.
#pragma once

#include <memory>
#include <opencv2/core.hpp>

#include "app/preparation.hpp"

namespace pollendrift {

/// Everything the mouse callback reads and replaces while the window is open. The driver fills
/// it once; after that only applyClick replaces `Labels` entries, `fLabels`, `pixelMask`,
/// `labelsOnContourImage` and what the recipe keeps in `state` (and, when a recipe's seeding
/// splits a segment, `segmentation`, `W`, `Labels` and `contourImage` as a whole).
struct ImIntSeg {
  cv::Mat image;                       ///< the photo, CV_8UC3
  cv::Mat contourImage;                ///< photo plus contour view, CV_8UC3; never drawn over
  cv::Mat labelsOnContourImage;        ///< what the window shows: the latest overlay, CV_8UC3
  cv::Mat segmentation;                ///< label map, CV_32S, segments 1..m
  cv::Mat W;                           ///< m x m CV_32F affinities; empty above kDenseAffinityLimit
  SparseAffinity affinity;             ///< the same affinities in compressed rows (all m)
  cv::Mat Labels;                      ///< m x 1 CV_32S seeds: 0 none, 1 foreground, 2 background
  cv::Mat fLabels;                     ///< m x numOfClasses CV_32F soft labels
  int numOfClasses = 0;                ///< classes of the propagation (2 on the main road)
  Recipe recipe;                       ///< the recipe the photo was prepared with; clicks follow it
  std::shared_ptr<RecipeState> state;  ///< what the recipe keeps per photo, null for classic
  cv::Mat pixelMask;  ///< CV_32S 0/1 mask set by a step after the propagation; empty on classic
};

/// The record of a prepared photo, filled the way the window starts: its photo, W and affinity,
/// the zero Labels and fLabels, numOfClasses, the label map, the contour image both as
/// `contourImage` and as the overlay shown first, and the preparation's recipe and state. Labels,
/// fLabels and affinity are copies, so that clicks never write into `run`; the other members
/// share their buffers with `run`'s.
std::unique_ptr<ImIntSeg> makeImIntSeg(const Preparation& run);

/// Applies one mouse event to the record: cv::EVENT_LBUTTONDOWN seeds the segment under (X, Y)
/// (X the column, Y the row) with class 1, cv::EVENT_RBUTTONDOWN with class 2 through the
/// recipe's seeding (on the classic road it overwrites an earlier seed; the precise recipe's may
/// split the segment first, changing segmentation, W, Labels and contourImage); then the record's
/// fLabels become the result of the recipe's propagation (harmonicSemiSupervised(affinity, Labels,
/// numOfClasses) on the classic road, or of W for a record whose `affinity` is left empty; both
/// give the same soft labels), the recipe's step after the propagation runs, and
/// labelsOnContourImage becomes the overlay of the new fLabels on contourImage, or, when that
/// step set a pixelMask, drawMaskOverlay of it. A record whose recipe names an unknown propagation
/// or step prints one line "applyClick: the recipe <name> names an unknown <choice>" and ends the
/// process with status 1. Returns true when the event seeded a segment. Any other event, a position
/// outside the label map, or a segment number outside 1..Labels.rows changes nothing and returns
/// false.
bool applyClick(ImIntSeg& input, int event, int X, int Y);

/// Replaces the record's labelsOnContourImage by the overlay of its current labelling, as
/// applyClick leaves it: drawLabelsOnContourImage of fLabels on contourImage, or drawMaskOverlay
/// of pixelMask when a step after the propagation set one; empty when neither can be drawn.
/// Draws into the previous overlay's buffer when the record alone holds it.
void drawOverlay(ImIntSeg& record);

/// The mask the labelling gives now: the record's pixelMask when a step after the propagation
/// set one, otherwise labelsToMask(segmentation, fLabels) (CV_32S 0/1 of the label map's size).
cv::Mat currentMask(const ImIntSeg& record);

}  // namespace pollendrift
