#include "app/display.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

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
// the check for good. The query runs in a child process, which is killed when it has not
// answered in time: unlike a thread it cannot be left behind inside Xlib.
constexpr int kAnswerSeconds = 3;

struct ScreenAnswer {
  int found = 0;  // 1 when the child could connect
  int width = 0;
  int height = 0;
};

// Reads `answer` from `fd` until `deadline`; false on a timeout, an empty or a short answer.
bool readAnswer(int fd, std::chrono::steady_clock::time_point deadline, ScreenAnswer& answer) {
  auto* bytes = reinterpret_cast<char*>(&answer);
  std::size_t got = 0;
  while (got < sizeof answer) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = read(fd, bytes + got, sizeof answer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<cv::Size> x11ScreenInTime(std::string* why) {
  const char* variable = std::getenv("DISPLAY");
  if (variable == nullptr || *variable == '\0') return std::nullopt;
  const std::string name = variable;
  int fds[2];
  if (pipe(fds) != 0) return x11Screen(name);  // no way to wait apart: ask directly
  std::cout.flush();                           // nothing buffered is written twice by the child
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return x11Screen(name);
  }
  if (child == 0) {
    close(fds[0]);
    // Xlib's own reaction to a lost connection is exit(), which would run the parent's exit
    // handlers here; the child ends without them.
    XSetIOErrorHandler([](Display*) -> int { _exit(1); });
    ScreenAnswer answer;
    if (const std::optional<cv::Size> screen = x11Screen(name)) {
      answer = {1, screen->width, screen->height};
    }
    const bool sent = write(fds[1], &answer, sizeof answer) == sizeof answer;
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  ScreenAnswer answer;
  const bool answered = readAnswer(
      fds[0], std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerSeconds), answer);
  close(fds[0]);
  if (!answered) kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!answered) {
    if (why != nullptr) {
      *why = "the X server at " + name + " did not answer within " +
             std::to_string(kAnswerSeconds) + " s";
    }
    return std::nullopt;
  }
  if (answer.found == 0) return std::nullopt;
  return cv::Size(answer.width, answer.height);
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
