/*
 * Shows the overlay the record already holds, if there is one, and only then passes the event on
 * to applyClick.
 */
#include "app/mouse_callback.hpp"

#include <opencv2/highgui.hpp>

namespace pollendrift {

void interactiveImageSegmentation(int event, int X, int Y, int /*flags*/, void* param) {
  if (param == nullptr) return;
  ImIntSeg& input = *static_cast<ImIntSeg*>(param);
  if (!input.labelsOnContourImage.empty()) cv::imshow(kWindowTitle, input.labelsOnContourImage);
  applyClick(input, event, X, Y);
}

}  // namespace pollendrift
