// Test helpers for driving the real program in a real window: a private Xvfb server, child
// processes with time limits, xdotool, screenshots, and finding the photo in a screenshot.
#pragma once

#include <sys/types.h>

#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pollendrift::testing_x {

/// Environment changes for a child: set to the value, or unset for std::nullopt.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

/// A child process that is killed (and reaped) when this object goes away, and by the kernel if
/// the test process dies first.
class ChildProcess {
 public:
  /// Starts argv[0] (looked up on PATH) with `environment` applied; its standard output goes to
  /// `stdoutFile` when not empty, to /dev/null otherwise; standard error to /dev/null. `keepFd`
  /// (when >= 0) stays open in the child.
  ChildProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
               const std::string& stdoutFile = "", int keepFd = -1);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// The wait status once the child has ended within `seconds`, std::nullopt if it still runs.
  std::optional<int> waitFor(double seconds);
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

/// Runs a command to its end (killed after `seconds`); returns its exit code (-1 when it did not
/// exit normally) and its standard output.
std::pair<int, std::string> runCommand(const std::vector<std::string>& argv,
                                       const EnvironmentChanges& environment, double seconds = 20);

/// An Xvfb server on a display number it picks itself (-displayfd), stopped on destruction.
class XvfbServer {
 public:
  explicit XvfbServer(const cv::Size& screen);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  /// ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }
  /// Environment for a program on this server drawn by Qt's X11 platform.
  EnvironmentChanges environment() const;
  /// Runs xdotool with `arguments` on this display; returns its exit code and output.
  std::pair<int, std::string> xdotool(const std::vector<std::string>& arguments) const;
  /// Id of the visible window titled exactly `title`, waiting up to `seconds` for it.
  std::optional<std::string> waitForWindow(const std::string& title, double seconds) const;
  /// Screenshot of a window (ImageMagick import), CV_8UC3; empty on failure.
  cv::Mat screenshot(const std::string& window, const std::string& pngPath) const;
  /// Asks the window to close the way a window manager's close button does (WM_DELETE_WINDOW).
  bool requestClose(const std::string& window) const;

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

/// Where a photo appears inside a screenshot: window pixel = offset + scale * photo pixel.
struct PhotoPlacement {
  cv::Point2d offset;
  double scale = 0;
  double score = -1;  ///< 1 - normalised squared difference: 1 for a perfect match
};

/// Finds `photo` (CV_8UC3) in `shot`, shown whole and scaled to fit (never enlarged), by template
/// matching at the fitting scale or, when that matches poorly, a few scales below it.
PhotoPlacement locatePhoto(const cv::Mat& shot, const cv::Mat& photo);

}  // namespace pollendrift::testing_x
