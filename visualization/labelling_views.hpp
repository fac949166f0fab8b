// Pictures the labelling window draws on top of the label overlay: the seeds where they were
// clicked, a see-through view of the object, a notice while the photo is being prepared, and the
// soft scores as a grey picture. None of them changes the overlay functions' own pixels; they
// draw on copies, for the window (and the score file) only.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace pollendrift {

/// One seed as the window shows it: the photo pixel that was clicked and the seed's class
/// (1 object, 2 background).
struct SeedDot {
  cv::Point at;
  int seedClass = 0;
};

/// Fill colour (B, G, R) of a class-1 (red) or class-2 (blue) seed; grey for any other class.
cv::Scalar seedColour(int seedClass);

/// Draws every seed into the CV_8UC3 `picture` in place: a filled dot of `radius` pixels in its
/// class colour inside a white ring and a black ring (each about a third of the radius wide), so
/// that it shows on light, dark and coloured photos alike. Seeds outside the picture are clipped;
/// a radius below 1 counts as 1. Another picture type is left as it is.
void drawSeedDots(cv::Mat& picture, const std::vector<SeedDot>& seeds, int radius);

/// See-through view (CV_8UC3, the photo's size): the CV_8UC3 `photo` mixed half and half with
/// `tint` on the pixels whose segment s has fLabels(s - 1, 0) > 0.5 (the pixels the mask will
/// hold, see labelsToMask), the photo unchanged elsewhere, and the object's outline drawn over it:
/// its own pixels within `outlineWidth` of the background in yellow, the background pixels next to
/// them in black. Needs a CV_32S `segmentation` of the photo's size and a CV_32F `fLabels`;
/// otherwise returns an empty matrix.
cv::Mat seeThroughView(const cv::Mat& photo, const cv::Mat& segmentation, const cv::Mat& fLabels,
                       const cv::Scalar& tint, int outlineWidth);

/// The same view for a CV_8UC1 `object` of the photo's size (non-zero where the mask holds the
/// object), for recipes whose mask is drawn pixel by pixel rather than by whole segments; an
/// `object` of another type or size gives an empty matrix.
cv::Mat seeThroughView(const cv::Mat& photo, const cv::Mat& object, const cv::Scalar& tint,
                       int outlineWidth);

/// Writes `text` into the CV_8UC3 `picture` in place, in white on a dark box at its top-left
/// corner, in letters scaled so that the box spans about half the picture's width.
void drawNotice(cv::Mat& picture, const std::string& text);

/// Class-1 scores as an 8-bit grey picture of the label map's size: pixel = 255 * f rounded, with
/// f = fLabels(segment - 1, 0) clamped to 0..1; 0 where f is not a number or the segment number
/// lies outside 1..fLabels.rows. Needs a CV_32S `segmentation` and a CV_32F `fLabels`; otherwise
/// returns an empty matrix.
cv::Mat softLabelImage(const cv::Mat& segmentation, const cv::Mat& fLabels);

}  // namespace pollendrift
