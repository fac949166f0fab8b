// The window the labelling happens in: how it is made for a photo and a screen, and how the
// labelling ends.
#pragma once

#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "app/clicks.hpp"
#include "app/labelling_session.hpp"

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

/// Photo pixels per screen pixel in a window of `layout` for a photo of `photo` pixels, as it
/// opens (1 for an auto-sized window).
double photoPixelsPerScreenPixel(const cv::Size& photo, const WindowLayout& layout);

/// Dot radius, in photo pixels, that shows as about kSeedDotOnScreen screen pixels in a window
/// of `layout` for a photo of `photo` pixels.
int seedDotRadius(const cv::Size& photo, const WindowLayout& layout);
inline constexpr int kSeedDotOnScreen = 5;

/// How a labelling in the window ended.
enum class LabellingEnd {
  Written,    ///< a key (or closing the window) ended it and the mask was written
  Cancelled,  ///< Escape: nothing written
  Failed,     ///< the preparation gave no record (the photo is too large; it said so)
};

/// What the window needs from the program.
struct LabellingTask {
  cv::Mat photo;        ///< the photo, CV_8UC3, shown at once
  WindowLayout layout;  ///< the window for it
  /// Prepares the photo and makes the labelling of it; nullptr when the photo cannot be labelled
  /// (and has said why). Runs on a worker thread, see labelInWindow.
  std::function<std::unique_ptr<LabellingSession>()> prepare;
  /// Writes the mask (and whatever goes with it) of the session; false, after saying why, when
  /// a file could not be written.
  std::function<bool(const LabellingSession&)> write;
};

/// Runs one labelling in the window kWindowTitle.
///
/// The window opens and shows the photo at once, with a notice "preparing" drawn on it, while
/// `task.prepare` runs on a worker thread. Clicks made meanwhile are kept (and drawn as dots) and
/// applied in order once the labelling exists; a key other than Escape, or closing the window,
/// first waits for the preparation. Then the keys of keyTable() act on the session (undo, view,
/// write now) and the other keys end it with `task.write`. When a write fails the window stays
/// (or, closed, opens again) so that the user can fix the cause and press a key again, or leave
/// with Escape. Returns how it ended; `clicks` receives the clicks in effect at the end.
///
/// Threads: the worker runs `task.prepare` alone and hands its result over through a future;
/// everything else, the mouse callback (which highgui calls inside cv::waitKeyEx on this thread)
/// and every use of the session included, runs on the calling thread, which takes the session
/// only after the future is ready. So the record is never touched by two threads at once; the
/// one thing both threads hold is the photo's pixel buffer, which neither writes.
LabellingEnd labelInWindow(const LabellingTask& task, std::vector<SeedClick>& clicks);

}  // namespace pollendrift
