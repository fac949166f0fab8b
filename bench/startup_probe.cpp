// Times one start of the labelling window on $DISPLAY: from the start of the program to the photo
// on the screen, and to the first click applied. bench/startup.sh runs it under a private Xvfb.
//
// usage: startup_probe POLLENDRIFT PHOTO MASK [--shown-only]
// prints: "<seconds to photo shown> <seconds to first click applied> <peak resident KB>" (the
// second -1 with --shown-only, which times programs that show the photo but have no labelling;
// the peak is the whole run's, taken from the kernel when the program ends)
//
// "Shown" is the first moment the middle of the window holds neither black nor the toolkit's
// empty grey; the click (xdotool, in the middle of the window) goes in at once, and "applied" is
// the first moment the notice of the preparation is gone and the click's seed dot is drawn there
// (the window draws the dots of applied clicks only once the labelling exists).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Rgb {
  int r, g, b;
};

std::optional<Window> findWindow(Display* display, Window parent, const char* title) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (std::strcmp(name, title) == 0 &&
          XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
    if (!found) found = findWindow(display, children[i], title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

std::optional<Rgb> pixel(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  const unsigned long value = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return Rgb{static_cast<int>((value >> 16) & 255), static_cast<int>((value >> 8) & 255),
             static_cast<int>(value & 255)};
}

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool shownOnly = argc == 5 && std::strcmp(argv[4], "--shown-only") == 0;
  if (argc != 4 && !shownOnly) {
    std::printf("usage: %s POLLENDRIFT PHOTO MASK [--shown-only]\n", argv[0]);
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::printf("startup_probe: no display\n");
    return 1;
  }
  // X errors for windows that vanish while we look are expected; they must not end the probe.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

  const Clock::time_point start = Clock::now();
  const pid_t program = fork();
  if (program == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execl(argv[1], argv[1], argv[2], argv[3], static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = start + std::chrono::seconds(120);
  std::optional<Window> window;
  double shown = -1, applied = -1;
  int width = 0, height = 0;
  while (Clock::now() < deadline && shown < 0) {
    if (!window) window = findWindow(display, DefaultRootWindow(display), "Pollendrift");
    if (window) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, *window, &attributes) != 0) {
        width = attributes.width;
        height = attributes.height;
        const std::optional<Rgb> middle = pixel(display, *window, width / 2, height / 2);
        const bool empty = middle && ((middle->r == 0 && middle->g == 0 && middle->b == 0) ||
                                      (middle->r == middle->g && middle->g == middle->b &&
                                       middle->r >= 200 && middle->r <= 240));
        if (middle && !empty) shown = since(start);
      }
    }
    if (shown < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (shown >= 0 && !shownOnly) {
    const std::string click = "xdotool mousemove --window " + std::to_string(*window) + " " +
                              std::to_string(width / 2) + " " + std::to_string(height / 2) +
                              " click 1";
    if (std::system(click.c_str()) != 0) std::printf("startup_probe: xdotool failed\n");
    while (Clock::now() < deadline && applied < 0) {
      const std::optional<Rgb> corner = pixel(display, *window, 4, 4);
      const std::optional<Rgb> dot = pixel(display, *window, width / 2, height / 2);
      const bool notice = corner && corner->r == 40 && corner->g == 40 && corner->b == 40;
      const bool red = dot && dot->r >= 240 && dot->g <= 15 && dot->b <= 15;
      if (corner && !notice && red) {
        applied = since(start);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  }
  if (window) {
    const std::string escape =
        "xdotool windowfocus " + std::to_string(*window) + " key Escape >/dev/null 2>&1";
    if (std::system(escape.c_str()) != 0) std::printf("startup_probe: xdotool failed\n");
  }
  int status = 0;
  rusage usage{};
  if (wait4(program, &status, WNOHANG, &usage) == 0) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (wait4(program, &status, WNOHANG, &usage) == 0) {
      kill(program, SIGKILL);
      wait4(program, &status, 0, &usage);
    }
  }
  XCloseDisplay(display);
  if (shown < 0 || (applied < 0 && !shownOnly)) {
    std::printf("startup_probe: the window did not show the photo or the click in time\n");
    return 1;
  }
  std::printf("%.3f %.3f %ld\n", shown, applied, usage.ru_maxrss);
  return 0;
}
