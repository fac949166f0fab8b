/*
 * Draws the labelling window's extra pictures: seed dots, a half-transparent object view, a notice
 * box and a grey score picture. Dots and notices are painted into the caller's matrix; the other
 * functions return a new one. Scores belong to segments, so a pixel reaches its score through its
 * segment number. The view built from scores first turns them into object pixels with
 * labelsToMask, and the pixel overload then does the blending and outlining.
 */
#include "visualization/labelling_views.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "visualization/label_rendering.hpp"

namespace pollendrift {
namespace {

// Class-1 score of a pixel's segment, or NaN where there is none.
float classOneScore(const cv::Mat& fLabels, int segment) {
  // Segments count from 1 and rows from 0, so the range test must precede the read: segment 0
  // would address row -1.
  if (segment < 1 || segment > fLabels.rows) return std::numeric_limits<float>::quiet_NaN();
  return fLabels.at<float>(segment - 1, 0);
}

bool labelsFit(const cv::Mat& segmentation, const cv::Mat& fLabels) {
  return segmentation.type() == CV_32SC1 && fLabels.type() == CV_32FC1 && fLabels.cols >= 1;
}

cv::Mat squareKernel(int halfWidth) {
  return cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * halfWidth + 1, 2 * halfWidth + 1));
}

}  // namespace

cv::Scalar seedColour(int seedClass) {
  if (seedClass == 1) return cv::Scalar(0, 0, 255);
  if (seedClass == 2) return cv::Scalar(255, 96, 0);
  return cv::Scalar(128, 128, 128);
}

void drawSeedDots(cv::Mat& picture, const std::vector<SeedDot>& seeds, int radius) {
  if (picture.type() != CV_8UC3 || picture.empty()) return;
  radius = std::max(1, radius);
  // The largest disc goes first, as each smaller one covers its middle. Radius 6 gives ring = 8 /
  // 3 = 2 and discs of radius 10, 8 and 6.
  const int ring = std::max(1, (radius + 2) / 3);
  for (const SeedDot& seed : seeds) {
    cv::circle(picture, seed.at, radius + 2 * ring, cv::Scalar(0, 0, 0), cv::FILLED, cv::LINE_8);
    cv::circle(picture, seed.at, radius + ring, cv::Scalar(255, 255, 255), cv::FILLED, cv::LINE_8);
    cv::circle(picture, seed.at, radius, seedColour(seed.seedClass), cv::FILLED, cv::LINE_8);
  }
}

cv::Mat seeThroughView(const cv::Mat& photo, const cv::Mat& segmentation, const cv::Mat& fLabels,
                       const cv::Scalar& tint, int outlineWidth) {
  if (photo.type() != CV_8UC3 || !labelsFit(segmentation, fLabels) ||
      segmentation.size() != photo.size()) {
    return cv::Mat();
  }
  // The pixels the mask will hold, by the mask's own rule.
  return seeThroughView(photo, labelsToMask(segmentation, fLabels) == 1, tint, outlineWidth);
}

cv::Mat seeThroughView(const cv::Mat& photo, const cv::Mat& objectPixels, const cv::Scalar& tint,
                       int outlineWidth) {
  if (photo.type() != CV_8UC3 || objectPixels.type() != CV_8UC1 ||
      objectPixels.size() != photo.size()) {
    return cv::Mat();
  }
  // Every non-zero value becomes 255, so that ~ below is a true complement; ~1 would be 254 and
  // still count as set.
  const cv::Mat object = objectPixels != 0;
  cv::Mat view = photo.clone();
  const cv::Vec3i colour(cv::saturate_cast<uchar>(tint[0]), cv::saturate_cast<uchar>(tint[1]),
                         cv::saturate_cast<uchar>(tint[2]));
  for (int i = 0; i < view.rows; ++i) {
    const uchar* inObject = object.ptr<uchar>(i);
    cv::Vec3b* pixel = view.ptr<cv::Vec3b>(i);
    for (int j = 0; j < view.cols; ++j) {
      if (inObject[j] == 0) continue;
      for (int c = 0; c < 3; ++c) {
        // The sum is an int and cannot wrap; + 1 rounds halves up, so 200 with tint 255 gives 456
        // / 2 = 228.
        pixel[j][c] = static_cast<uchar>((pixel[j][c] + colour[c] + 1) / 2);
      }
    }
  }
  // The photo's own border is no edge of the object: erode treats the outside as object.
  const int width = std::max(1, outlineWidth);
  cv::Mat inside, around;
  // Erosion drops the object pixels within `width` of the background, diagonals included, and
  // these become the yellow line. Width 3 means a 7 x 7 square here and, from (3 + 1) / 2 = 2, a 5
  // x 5 one for the black rim.
  cv::erode(object, inside, squareKernel(width));
  cv::dilate(object, around, squareKernel(std::max(1, (width + 1) / 2)));
  view.setTo(cv::Scalar(0, 255, 255), object & ~inside);
  view.setTo(cv::Scalar(0, 0, 0), around & ~object);
  return view;
}

void drawNotice(cv::Mat& picture, const std::string& text) {
  if (picture.type() != CV_8UC3 || picture.empty() || text.empty()) return;
  const int font = cv::FONT_HERSHEY_SIMPLEX;
  int baseline = 0;
  const cv::Size unit = cv::getTextSize(text, font, 1.0, 2, &baseline);
  // Text measured 300 pixels wide at scale 1 gets 0.5 * 1200 / 300 = 2 on a 1200-pixel picture.
  // Where the 0.4 floor applies, the box can exceed half the width.
  const double scale = std::max(0.4, 0.5 * picture.cols / std::max(1, unit.width));
  const int thickness = std::max(1, static_cast<int>(std::lround(2 * scale)));
  const cv::Size size = cv::getTextSize(text, font, scale, thickness, &baseline);
  const int margin = std::max(4, size.height / 2);
  // Clipped because taking a submatrix that reaches outside the picture throws.
  const cv::Rect box =
      cv::Rect(0, 0, size.width + 2 * margin, size.height + baseline + 2 * margin) &
      cv::Rect(0, 0, picture.cols, picture.rows);
  picture(box).setTo(cv::Scalar(40, 40, 40));
  cv::putText(picture, text, cv::Point(margin, margin + size.height), font, scale,
              cv::Scalar(255, 255, 255), thickness, cv::LINE_AA);
}

cv::Mat softLabelImage(const cv::Mat& segmentation, const cv::Mat& fLabels) {
  if (!labelsFit(segmentation, fLabels)) return cv::Mat();
  cv::Mat soft(segmentation.size(), CV_8U);
  for (int i = 0; i < segmentation.rows; ++i) {
    const int* labels = segmentation.ptr<int>(i);
    uchar* out = soft.ptr<uchar>(i);
    for (int j = 0; j < segmentation.cols; ++j) {
      const float f = classOneScore(fLabels, labels[j]);
      // NaN is tested first because clamp would pass it through; a score of 0.2 gives 51.
      out[j] = std::isnan(f) ? 0 : cv::saturate_cast<uchar>(255.0F * std::clamp(f, 0.0F, 1.0F));
    }
  }
  return soft;
}

}  // namespace pollendrift
