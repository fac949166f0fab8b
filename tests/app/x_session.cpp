/*
 * Starts child processes with an adjusted environment, runs an Xvfb display as one of them, and
 * finds, captures and closes windows on it for tests. A ChildProcess handles one pid; runCommand
 * wraps it to return an exit code and the output, passed through a temporary file. XvfbServer's
 * constructor learns the display name from the server, and its window methods depend on that
 * having succeeded. The id from waitForWindow feeds screenshot and requestClose, and locatePhoto
 * then works on the captured pixels alone.
 */
#include "x_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <thread>

// Xlib's macros (None, Status, Bool, ...) stay below every other include.
#include <X11/Xlib.h>

extern char** environ;

namespace pollendrift::testing_x {
namespace {

using Clock = std::chrono::steady_clock;

// A change with a value replaces or adds a variable, and one without a value removes it. With
// DISPLAY=":7" and an empty QT_QPA_PLATFORM, both inherited entries are dropped and only
// DISPLAY=:7 is appended.
std::vector<std::string> mergedEnvironment(const EnvironmentChanges& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool changed = false;
    for (const auto& change : changes) changed = changed || change.first == name;
    if (!changed) result.push_back(text);
  }
  for (const auto& change : changes) {
    if (change.second) result.push_back(change.first + "=" + *change.second);
  }
  return result;
}

// The pointers borrow the strings' buffers, so the strings must outlive the result and stay
// unmodified. The closing null is the terminator execvpe needs.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  result.reserve(strings.size() + 1);
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

std::string temporaryPath() {
  char path[] = "/tmp/pollendrift-test-XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

}  // namespace

// Returns in the parent straight after fork; a failed fork leaves pid_ at -1, which waitFor and
// the destructor treat as no child. Setup failures in the child show up as exit codes 125 to 127.
ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const EnvironmentChanges& environment, const std::string& stdoutFile,
                           int keepFd) {
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = mergedEnvironment(environment);
  std::vector<char*> argvPointers = pointers(arguments);
  std::vector<char*> envPointers = pointers(variables);
  const std::string outPath = stdoutFile.empty() ? "/dev/null" : stdoutFile;
  const pid_t parent = getpid();

  pid_ = fork();
  if (pid_ != 0) return;
  // The kernel signals only for a parent death after this call, hence the comparison with the pid
  // saved before fork.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(126);  // the test died between fork and prctl
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0 || err < 0) _exit(125);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // Clears close-on-exec in the child's descriptor table only, so this descriptor survives exec
  // while the parent's copy keeps its flag.
  if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
  execvpe(argvPointers[0], argvPointers.data(), envPointers.data());
  _exit(127);
}

// Once status_ is set the pid has been reaped and may belong to another process, so it must not be
// signalled.
ChildProcess::~ChildProcess() {
  if (pid_ <= 0 || status_) return;
  kill(pid_, SIGTERM);
  if (!waitFor(3)) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

// Returns the raw wait status, not the exit code, and caches it because a child can be reaped only
// once. A timeout gives nullopt and leaves the child running; even zero seconds checks once.
std::optional<int> ChildProcess::waitFor(double seconds) {
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = status;
      return status_;
    }
    if (done < 0 || Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::pair<int, std::string> runCommand(const std::vector<std::string>& argv,
                                       const EnvironmentChanges& environment, double seconds) {
  const std::string outPath = temporaryPath();
  int code = -1;
  {
    // The inner scope ends the child before its output is read, even after a timeout. A timeout or
    // death by signal leaves code at -1.
    ChildProcess child(argv, environment, outPath);
    const std::optional<int> status = child.waitFor(seconds);
    if (status && WIFEXITED(*status)) code = WEXITSTATUS(*status);
  }
  std::ifstream file(outPath);
  std::string output((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(outPath.c_str());
  return {code, output};
}

XvfbServer::XvfbServer(const cv::Size& screen) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  const std::string geometry =
      std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                               geometry, "-nolisten", "tcp", "-noreset"},
      EnvironmentChanges{}, "", fds[1]);
  // With the parent's write end closed, a server that dies causes end of file on the pipe instead
  // of a wait until the deadline.
  close(fds[1]);
  // Xvfb writes its display number and a newline once it accepts clients.
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline) {
    pollfd readable{fds[0], POLLIN, 0};
    // The short poll lets the deadline be rechecked while the server is silent. The bytes "7" and
    // newline give ":7".
    if (poll(&readable, 1, 100) <= 0) continue;
    char c = 0;
    if (read(fds[0], &c, 1) != 1) break;  // the server ended without a number
    if (c == '\n') {
      display_ = ":" + number;
      break;
    }
    number += c;
  }
  close(fds[0]);
}

XvfbServer::~XvfbServer() = default;  // the ChildProcess stops the server

// Removing QT_QPA_PLATFORM keeps an inherited value such as offscreen from diverting Qt programs
// away from this display.
EnvironmentChanges XvfbServer::environment() const {
  return {{"DISPLAY", display_}, {"QT_QPA_PLATFORM", std::nullopt}};
}

std::pair<int, std::string> XvfbServer::xdotool(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runCommand(argv, environment());
}

// xdotool treats the name as a regular expression; the anchors demand the whole title. The first
// id wins when several windows match.
std::optional<std::string> XvfbServer::waitForWindow(const std::string& title,
                                                     double seconds) const {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    const auto [code, output] = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
    std::istringstream lines(output);
    std::string id;
    if (code == 0 && std::getline(lines, id) && !id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

cv::Mat XvfbServer::screenshot(const std::string& window, const std::string& pngPath) const {
  const auto result = runCommand({"import", "-window", window, pngPath}, environment());
  if (result.first != 0) return cv::Mat();
  return cv::imread(pngPath, cv::IMREAD_COLOR);
}

// True means the request was sent, not that the window has closed. The id is the decimal text
// waitForWindow returns; std::stoul throws on text that is no number.
bool XvfbServer::requestClose(const std::string& window) const {
  Display* connection = XOpenDisplay(display_.c_str());
  if (connection == nullptr) return false;
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window);
  event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, the event goes to the client that created the window.
  const bool sent = XSendEvent(connection, event.xclient.window, False, NoEventMask, &event) != 0;
  XFlush(connection);
  XCloseDisplay(connection);
  return sent;
}

PhotoPlacement locatePhoto(const cv::Mat& shot, const cv::Mat& photo) {
  PhotoPlacement best;
  if (shot.empty() || photo.empty()) return best;
  // The cap at 1.0 means a photo is never enlarged. A 1600x1000 photo in an 800x600 shot has
  // ratios 0.5 and 0.6, so fit is 0.5 and the first size tried is 800x500.
  const double fit = std::min({1.0, static_cast<double>(shot.cols) / photo.cols,
                               static_cast<double>(shot.rows) / photo.rows});
  for (int percent = 100; percent >= 95; --percent) {
    const double factor = percent / 100.0;
    const double scale = fit * factor;
    cv::Mat shown;
    if (scale == 1.0) {
      shown = photo;
    } else {
      cv::resize(photo, shown, cv::Size(), scale, scale, cv::INTER_AREA);
    }
    // matchTemplate needs a template no larger than the image, and rounding in resize can exceed
    // it by a pixel.
    if (shown.cols > shot.cols || shown.rows > shot.rows || shown.empty()) continue;
    cv::Mat response;
    cv::matchTemplate(shot, shown, response, cv::TM_SQDIFF_NORMED);
    double difference = 0;
    cv::Point where;
    cv::minMaxLoc(response, &difference, nullptr, &where, nullptr);
    // TM_SQDIFF_NORMED is 0 for a perfect match, so the score is turned round to make 1 the best.
    const double score = 1 - difference;
    if (score > best.score) {
      best.score = score;
      // Taken from the real width because resize rounds to whole pixels: 101 columns at 0.95
      // become 96, a scale of about 0.9505.
      best.scale = static_cast<double>(shown.cols) / photo.cols;
      best.offset = cv::Point2d(where.x, where.y);
    }
    // The window shows the photo whole, so the fitting scale is the one to expect; smaller ones
    // only matter when the window has margins. Flat pictures match slightly smaller scales
    // almost as well, so they must not compete with a good match at the fitting one.
    if (percent == 100 && best.score > 0.95) break;
  }
  return best;
}

}  // namespace pollendrift::testing_x
