// The window the labelling happens in: how it is made for a photo and a screen, and how the
// labelling ends.
#pragma once

#include <opencv2/core.hpp>
#include <string>

namespace pollendrift {

/// How the labelling window shows a photo.
struct WindowLayout {
  int flags = 0;  ///< cv::namedWindow flags, always with cv::WINDOW_GUI_NORMAL
  cv::Size size;  ///< window size for a scaled window; empty for an auto-sized one
};

/// Layout for a photo of `photo` pixels on a screen with `screen` usable pixels (cv::Size(0, 0)
/// when unknown). A photo that fits, or any photo on an unknown screen, gets an auto-sized
/// window (cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL) at 1:1; a larger one gets
/// cv::WINDOW_NORMAL | cv::WINDOW_KEEPRATIO | cv::WINDOW_GUI_NORMAL and the largest size of the
/// photo's aspect that fits (at least 1 x 1). WINDOW_GUI_NORMAL keeps Qt from opening a context
/// menu on right clicks, which seed the background.
WindowLayout layoutForPhoto(const cv::Size& photo, const cv::Size& screen);

/// Creates the window `title` with `layout` (before anything is shown in it, so the flags hold).
void openLabellingWindow(const std::string& title, const WindowLayout& layout);

/// Runs the toolkit's event loop until a key is pressed in the window or the window is closed
/// (by the window manager); mouse events reach the window's callback meanwhile. Returns the key
/// code, or -1 when the window was closed.
int waitForLabellingEnd(const std::string& title);

}  // namespace pollendrift
