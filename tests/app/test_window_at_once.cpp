// The window opens before the photo is prepared: labelInWindow in a private Xvfb server, with a
// preparation that the test holds back until it has clicked and pressed keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/interactive_segmentation.hpp"
#include "app/labelling_session.hpp"
#include "app/labelling_window.hpp"
#include "app/preparation.hpp"
#include "support/files_and_commands.hpp"
#include "x_session.hpp"

namespace pollendrift {
namespace {

using testing_x::XvfbServer;

// Flat blocks of clearly different colours, two rows of three: every block is one segment.
cv::Mat blocks(const cv::Size& size) {
  cv::Mat photo(size, CV_8UC3);
  const int w = size.width / 3, h = size.height / 2;
  for (int k = 0; k < 6; ++k) {
    photo(cv::Rect(w * (k % 3), h * (k / 3), w, h))
        .setTo(cv::Scalar(40 + 70 * (k % 3), 150 + 50 * (k / 2 % 2), 30 + 45 * k));
  }
  return photo;
}

// A photo in a window: the photo's size, the screen it is laid out for, and the window positions
// the test clicks with the photo pixels they stand for.
struct Layout {
  cv::Size photo, screen;
  std::vector<cv::Point> window, pixels;
};

// The photo fits and shows 1:1; or it is twice the screen and shows at half its size.
const Layout kOneToOne{
    {300, 200}, {1024, 768}, {{50, 50}, {150, 150}, {250, 50}}, {{50, 50}, {150, 150}, {250, 50}}};
const Layout kHalf{
    {1200, 800}, {600, 400}, {{25, 25}, {75, 75}, {125, 25}}, {{51, 51}, {151, 151}, {251, 51}}};

// What one labelInWindow run gave, checked in the parent.
struct Outcome {
  LabellingEnd end = LabellingEnd::Failed;
  std::vector<SeedClick> clicks;
  int writes = 0;
  cv::Mat mask;
  cv::Vec3b noticeCorner, dotCentre;
};

// Runs labelInWindow on a fresh Qt (this runs in a child process of its own) on `server`, the
// preparation waiting until `drive` (on a second thread) has done its part and returned.
Outcome labelWhilePreparing(
    const XvfbServer& server, const Layout& layout,
    const std::function<void(const std::string& window, cv::Mat& shot)>& drive) {
  setenv("DISPLAY", server.display().c_str(), 1);
  unsetenv("QT_QPA_PLATFORM");
  const cv::Mat photo = blocks(layout.photo);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Outcome outcome;
  LabellingTask task;
  task.photo = photo;
  task.layout = layoutForPhoto(photo.size(), layout.screen);
  task.prepare = [&]() -> std::unique_ptr<LabellingSession> {
    released.wait();
    auto prepared = std::make_shared<Preparation>(preparePhoto(photo));
    return std::make_unique<LabellingSession>([prepared] { return makeImIntSeg(*prepared); }, true);
  };
  task.write = [&](const LabellingSession& session) {
    ++outcome.writes;
    outcome.mask = currentMask(session.record());
    return true;
  };
  cv::Mat shot;
  std::thread driver([&] {
    const std::optional<std::string> window = server.waitForWindow("Pollendrift", 30);
    if (window) drive(*window, shot);
    release.set_value();
  });
  outcome.end = labelInWindow(task, outcome.clicks);
  driver.join();
  if (!shot.empty()) {
    outcome.noticeCorner = shot.at<cv::Vec3b>(2, 2);
    outcome.dotCentre = shot.at<cv::Vec3b>(layout.window[0]);
  }
  return outcome;
}

// The same clicks applied to a record prepared at once.
cv::Mat maskOfClicks(const cv::Size& size, const std::vector<SeedClick>& clicks) {
  const Preparation prepared = preparePhoto(blocks(size));
  LabellingSession session([&] { return makeImIntSeg(prepared); }, true);
  for (const SeedClick& click : clicks) session.click(click);
  return currentMask(session.record());
}

class WindowAtOnce : public testing::Test {
 protected:
  void SetUp() override {
    // Each run needs a Qt that has not drawn anywhere yet: a child process started afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot be started here";
  }
  XvfbServer server{cv::Size(1024, 768)};
};

// A check inside the child: says what failed on standard error and ends it with status 1.
void require(bool condition, const std::string& what) {
  if (condition) return;
  std::cerr << "failed: " << what << std::endl;
  std::exit(1);
}

// Clicks, then a key, while the preparation is held back; ends the child with 0 when the
// labelling ended with the mask of exactly those clicks.
[[noreturn]] void clickAndPressAKeyWhilePreparing(const XvfbServer& server, const Layout& layout) {
  const char* buttons[] = {"1", "3", "1"};
  const auto drive = [&](const std::string& window, cv::Mat& shot) {
    for (int k = 0; k < 3; ++k) {
      server.xdotool({"mousemove", "--window", window, std::to_string(layout.window[k].x),
                      std::to_string(layout.window[k].y), "click", buttons[k]});
    }
    usleep(500000);
    // A folder of this run's own: the tests of this file run side by side.
    const testing_support::TempDir folder;
    shot = server.screenshot(window, folder.file("at_once.png"));
    server.xdotool({"windowfocus", window});
    server.xdotool({"key", "q"});
    usleep(500000);  // the key waits for the preparation, which waits for this
  };
  const Outcome outcome = labelWhilePreparing(server, layout, drive);
  require(outcome.end == LabellingEnd::Written, "the labelling did not end written");
  require(outcome.writes == 1, "written " + std::to_string(outcome.writes) + " times");
  const std::vector<SeedClick> made{
      {layout.pixels[0], 1}, {layout.pixels[1], 2}, {layout.pixels[2], 1}};
  require(outcome.clicks == made, "the clicks kept are not the clicks made, in order");
  require(cv::countNonZero(outcome.mask != maskOfClicks(layout.photo, made)) == 0,
          "the mask differs from the clicks' mask");
  require(outcome.noticeCorner == cv::Vec3b(40, 40, 40), "no notice on the picture");
  require(outcome.dotCentre == cv::Vec3b(0, 0, 255), "no dot where the first click was kept");
  std::exit(0);
}

// Escape while the preparation is held back; ends the child with 0 when the window went at
// once and nothing was written.
[[noreturn]] void pressEscapeWhilePreparing(const XvfbServer& server) {
  bool closedBeforeReady = false;
  const Outcome outcome =
      labelWhilePreparing(server, kOneToOne, [&](const std::string& window, cv::Mat&) {
        server.xdotool({"mousemove", "--window", window, "50", "50", "click", "1"});
        server.xdotool({"windowfocus", window});
        server.xdotool({"key", "Escape"});
        for (int attempt = 0; attempt < 100 && !closedBeforeReady; ++attempt) {
          usleep(100000);
          closedBeforeReady = !server.waitForWindow("Pollendrift", 0.1);
        }
      });
  require(closedBeforeReady, "the window stayed until the preparation ended");
  require(outcome.end == LabellingEnd::Cancelled, "Escape did not cancel");
  require(outcome.writes == 0, "something was written");
  std::exit(0);
}

TEST_F(WindowAtOnce, ClicksAndAKeyDuringThePreparationGiveTheMaskOfThoseClicks) {
  EXPECT_EXIT(clickAndPressAKeyWhilePreparing(server, kOneToOne), testing::ExitedWithCode(0), "");
}

TEST_F(WindowAtOnce, ClicksDuringThePreparationOfAScaledWindowLandOnTheirPhotoPixels) {
  EXPECT_EXIT(clickAndPressAKeyWhilePreparing(server, kHalf), testing::ExitedWithCode(0), "");
}

TEST_F(WindowAtOnce, EscapeDuringThePreparationClosesTheWindowAtOnceAndWritesNothing) {
  EXPECT_EXIT(pressEscapeWhilePreparing(server), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pollendrift
