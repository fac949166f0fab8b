// Looks at OpenCV windows from tests without a screen (QT_QPA_PLATFORM=offscreen).
#pragma once

#include <opencv2/highgui.hpp>
#include <string>

namespace pollendrift {

/// 1 for an auto-sized window, 0 for a normal one, -1 when no window of that title exists (Qt
/// throws instead when the process has opened no window at all).
inline double windowAutosize(const std::string& title) {
  try {
    return cv::getWindowProperty(title, cv::WND_PROP_AUTOSIZE);
  } catch (const cv::Exception&) {
    return -1;
  }
}

}  // namespace pollendrift
