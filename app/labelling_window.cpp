#include "app/labelling_window.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/highgui.hpp>

namespace pollendrift {
namespace {

// Short enough that a closed window ends the labelling at once, long enough not to spin.
constexpr int kPollMilliseconds = 20;

}  // namespace

WindowLayout layoutForPhoto(const cv::Size& photo, const cv::Size& screen) {
  WindowLayout layout;
  const bool screenKnown = screen.width > 0 && screen.height > 0;
  if (!screenKnown || (photo.width <= screen.width && photo.height <= screen.height)) {
    layout.flags = cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL;
    return layout;
  }
  layout.flags = cv::WINDOW_NORMAL | cv::WINDOW_KEEPRATIO | cv::WINDOW_GUI_NORMAL;
  const double scale = std::min(static_cast<double>(screen.width) / photo.width,
                                static_cast<double>(screen.height) / photo.height);
  layout.size = cv::Size(std::max(1, static_cast<int>(std::floor(photo.width * scale))),
                         std::max(1, static_cast<int>(std::floor(photo.height * scale))));
  return layout;
}

void openLabellingWindow(const std::string& title, const WindowLayout& layout) {
  cv::namedWindow(title, layout.flags);
  if (!layout.size.empty()) cv::resizeWindow(title, layout.size);
}

int waitForLabellingEnd(const std::string& title) {
  for (;;) {
    const int key = cv::waitKey(kPollMilliseconds);
    if (key >= 0) return key;
    // A window closed by the window manager is hidden, not destroyed; without this test the
    // process would wait for a key that can no longer arrive. A window that is gone altogether
    // reads as 0, or throws when the toolkit has no windows left.
    try {
      if (cv::getWindowProperty(title, cv::WND_PROP_VISIBLE) < 1) return -1;
    } catch (const cv::Exception&) {
      return -1;
    }
  }
}

}  // namespace pollendrift
