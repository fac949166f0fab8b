#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// An "X server" that takes connections and never says a word: a TCP port 6000 + n on the
// loopback address, listening, whose connections the kernel completes without anybody reading.
class SilentXServer {
 public:
  SilentXServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    for (int n = 200; fd_ >= 0 && n < 1000; ++n) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(fd_, 16) == 0) {
        display_ = "127.0.0.1:" + std::to_string(n);
        return;
      }
    }
  }
  ~SilentXServer() {
    if (fd_ >= 0) close(fd_);  // the waiting clients see the connection reset and give up
  }
  SilentXServer(const SilentXServer&) = delete;
  SilentXServer& operator=(const SilentXServer&) = delete;
  const std::string& display() const { return display_; }

 private:
  int fd_ = -1;
  std::string display_;
};

TEST(findUsableScreen, GivesUpOnAnXServerThatNeverAnswers) {
  SilentXServer server;
  ASSERT_FALSE(server.display().empty()) << "no free port for the silent server";
  const std::string reason = "the X server at " + server.display() + " did not answer within 3 s";
  {
    // A display nobody listens on has no reason to add.
    ScopedEnvironment environment;
    environment.set("QT_QPA_PLATFORM", "xcb");
    environment.set("DISPLAY", ":59321");
    std::string why = "left over";
    EXPECT_FALSE(findUsableScreen(&why).has_value());
    EXPECT_EQ(why, "");
  }
  {
    ScopedEnvironment environment;
    environment.set("QT_QPA_PLATFORM", nullptr);
    environment.set("DISPLAY", server.display().c_str());
    std::string why = "left over";
    EXPECT_FALSE(findUsableScreen(&why).has_value());
    EXPECT_EQ(why, reason);
  }

  // The program says so in its one line about the display and writes nothing.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pollendrift-silent-x-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string command = "env -u QT_QPA_PLATFORM DISPLAY=" + server.display() + " '" +
                              POLLENDRIFT_EXE + "' '" + POLLENDRIFT_SOURCE_DIR +
                              "/data/coffee.png' '" + (folder / "mask.png").string() + "' > '" +
                              (folder / "said.txt").string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  std::ifstream in(folder / "said.txt");
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(said,
            "pollendrift: a display is needed for the labelling window, and none answers (is "
            "DISPLAY set to a running X server?): " +
                reason + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "mask.png"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pollendrift
