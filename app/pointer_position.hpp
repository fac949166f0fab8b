// Where the mouse pointer is on the screen, for telling a click from the toolkit's pan (which
// keeps the photo pixel under the pointer while the pointer moves).
#pragma once

#include <opencv2/core.hpp>
#include <optional>

namespace pollendrift {

/// A connection to the X display the window is on, asked for the pointer's position.
class PointerPosition {
 public:
  /// Connects to $DISPLAY when Qt draws on X11 (QT_QPA_PLATFORM unset or "xcb..."); on other
  /// platforms, or when no display answers, position() is always std::nullopt.
  PointerPosition();
  ~PointerPosition();
  PointerPosition(const PointerPosition&) = delete;
  PointerPosition& operator=(const PointerPosition&) = delete;

  /// The pointer's position on the screen in pixels, std::nullopt when it cannot be asked.
  std::optional<cv::Point> position() const;

 private:
  void* display_ = nullptr;  // Display*, kept out of the header with Xlib's macros
};

}  // namespace pollendrift
