/*
 * Opens an X connection in the constructor, queries it on each call of position and closes it in
 * the destructor. When no connection was made, display_ stays null, and both later steps test for
 * that.
 */
#include "app/pointer_position.hpp"

#include <cstdlib>
#include <string>

// Xlib defines macros such as None, Status and Bool; it stays inside this file.
#include <X11/Xlib.h>

namespace pollendrift {

PointerPosition::PointerPosition() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // rfind at position 0 is a prefix test, so "xcb" goes on and "wayland" stops here.
  if (platform != nullptr && *platform != '\0' && std::string(platform).rfind("xcb", 0) != 0) {
    return;
  }
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return;
  display_ = XOpenDisplay(name);
}

PointerPosition::~PointerPosition() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

std::optional<cv::Point> PointerPosition::position() const {
  if (display_ == nullptr) return std::nullopt;
  Display* display = static_cast<Display*>(display_);
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned int buttons = 0;
  // XQueryPointer returns 0 when the pointer is on another screen than this root window.
  if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX,
                    &windowY, &buttons) == 0) {
    return std::nullopt;
  }
  return cv::Point(rootX, rootY);
}

}  // namespace pollendrift
