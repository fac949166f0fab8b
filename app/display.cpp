#include "app/display.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Xlib defines macros such as None, Status and Bool; it stays inside this file.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pollendrift {
namespace {

// Room left for a window manager's frame and title bar around the photo.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;

// Work area of the first desktop as published by an EWMH window manager, if there is one.
std::optional<cv::Size> workArea(Display* display) {
  const Atom property = XInternAtom(display, "_NET_WORKAREA", True);
  if (property == 0) return std::nullopt;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 4, False,
                                        XA_CARDINAL, &type, &format, &count, &remaining, &data);
  std::optional<cv::Size> area;
  if (status == Success && data != nullptr && format == 32 && count >= 4) {
    // Format-32 properties arrive as longs whatever the width of long.
    const long* values = reinterpret_cast<const long*>(data);
    if (values[2] > 0 && values[3] > 0) {
      area = cv::Size(static_cast<int>(values[2]), static_cast<int>(values[3]));
    }
  }
  if (data != nullptr) XFree(data);
  return area;
}

std::optional<cv::Size> x11Screen(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return std::nullopt;
  std::optional<cv::Size> area = workArea(display);
  cv::Size usable;
  if (area) {
    usable = cv::Size(area->width - kFrameWidth, area->height - kFrameHeight);
  } else {
    const int screen = DefaultScreen(display);
    usable = cv::Size(DisplayWidth(display, screen), DisplayHeight(display, screen));
  }
  XCloseDisplay(display);
  return cv::Size(std::max(usable.width, 1), std::max(usable.height, 1));
}

// Xlib waits for every answer without a limit, so a server that accepts the connection and then
// says nothing (a hung or stopped X server, a port that some other program holds) would block
// the check for good. The query runs on a thread of its own; when it has not come back in time,
// the thread is left behind, blocked (it ends with the process or when the server closes the
// connection), and the check says there is no display.
constexpr std::chrono::seconds kAnswerTime{3};

std::optional<cv::Size> x11ScreenInTime(std::string* why) {
  const char* variable = std::getenv("DISPLAY");
  if (variable == nullptr || *variable == '\0') return std::nullopt;
  const std::string name = variable;
  struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    std::optional<cv::Size> screen;
  };
  auto answer = std::make_shared<Answer>();
  std::thread([answer, name] {
    std::optional<cv::Size> screen = x11Screen(name);
    const std::lock_guard<std::mutex> lock(answer->mutex);
    answer->screen = screen;
    answer->done = true;
    answer->ready.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(answer->mutex);
  if (!answer->ready.wait_for(lock, kAnswerTime, [&answer] { return answer->done; })) {
    if (why != nullptr) {
      *why = "the X server at " + name + " did not answer within " +
             std::to_string(kAnswerTime.count()) + " s";
    }
    return std::nullopt;
  }
  return answer->screen;
}

}  // namespace

std::optional<cv::Size> findUsableScreen(std::string* why) {
  if (why != nullptr) why->clear();
  const char* platformVariable = std::getenv("QT_QPA_PLATFORM");
  const std::string platform = platformVariable != nullptr ? platformVariable : "";
  if (platform.empty() || platform.rfind("xcb", 0) == 0) return x11ScreenInTime(why);
  if (platform.rfind("offscreen", 0) == 0 || platform.rfind("minimal", 0) == 0) return std::nullopt;
  return cv::Size(0, 0);
}

}  // namespace pollendrift
