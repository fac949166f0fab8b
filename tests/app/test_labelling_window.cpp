#include <gtest/gtest.h>

#include <cstdlib>
#include <opencv2/highgui.hpp>
#include <optional>
#include <string>

#include "app/display.hpp"
#include "app/labelling_window.hpp"

namespace pollendrift {
namespace {

TEST(layoutForPhoto, PhotosThatFitGetAnAutoSizedWindow) {
  const int autoSized = cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL;
  for (const cv::Size& photo : {cv::Size(640, 480), cv::Size(1280, 1024), cv::Size(1, 1)}) {
    const WindowLayout layout = layoutForPhoto(photo, cv::Size(1280, 1024));
    EXPECT_EQ(layout.flags, autoSized) << photo;
    EXPECT_TRUE(layout.size.empty()) << photo;
  }
  // Without a known screen there is nothing to fit into.
  EXPECT_EQ(layoutForPhoto(cv::Size(9000, 9000), cv::Size(0, 0)).flags, autoSized);
}

TEST(layoutForPhoto, LargerPhotosGetAScaledWindowOfTheirAspectThatFits) {
  struct Case {
    cv::Size photo, screen, window;
  };
  for (const Case& c :
       {Case{{3000, 2000}, {1500, 1000}, {1500, 1000}},
        Case{{4000, 3000}, {1024, 768}, {1024, 768}}, Case{{4000, 1000}, {1000, 1000}, {1000, 250}},
        Case{{1000, 4000}, {1000, 1000}, {250, 1000}}, Case{{1281, 100}, {1280, 1024}, {1280, 99}},
        Case{{100000, 10}, {100, 100}, {100, 1}}}) {
    const WindowLayout layout = layoutForPhoto(c.photo, c.screen);
    EXPECT_EQ(layout.flags, cv::WINDOW_NORMAL | cv::WINDOW_KEEPRATIO | cv::WINDOW_GUI_NORMAL);
    EXPECT_EQ(layout.size, c.window) << c.photo << " on " << c.screen;
  }
}

// Sets environment variables for one scope and restores them afterwards.
class ScopedEnvironment {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(findUsableScreen, TellsWhenNoWindowCanBeOpened) {
  struct Case {
    const char* platform;
    const char* display;
  };
  // X11 without a display, with an empty one, with one that no server answers (display numbers
  // go up to 65535 - 6000 for TCP; no lock or socket exists for this one), and platforms that
  // draw nowhere a user could click.
  for (const Case& c :
       {Case{nullptr, nullptr}, Case{"xcb", nullptr}, Case{nullptr, ""}, Case{nullptr, ":59321"},
        Case{"xcb", ":59321.0"}, Case{"offscreen", ":59321"}, Case{"minimal", nullptr}}) {
    ScopedEnvironment environment;
    environment.set("QT_QPA_PLATFORM", c.platform);
    environment.set("DISPLAY", c.display);
    EXPECT_FALSE(findUsableScreen().has_value())
        << (c.platform ? c.platform : "(unset)") << " " << (c.display ? c.display : "(unset)");
  }
  ScopedEnvironment environment;
  environment.set("QT_QPA_PLATFORM", "wayland");
  EXPECT_EQ(findUsableScreen(), std::optional<cv::Size>(cv::Size(0, 0)));
}

}  // namespace
}  // namespace pollendrift
