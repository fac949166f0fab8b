// The real program in a real window: a private Xvfb server, clicks and keys from xdotool, the
// photo found in screenshots of the window, and the mask file checked afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <string>

#include "x_session.hpp"

namespace pollendrift {
namespace {

using testing_x::ChildProcess;
using testing_x::EnvironmentChanges;
using testing_x::locatePhoto;
using testing_x::PhotoPlacement;
using testing_x::XvfbServer;

constexpr double kPatience = 30;  // seconds for anything the program has to do

// A photo-like picture: a shaded, slightly noisy background and one shaded object (an ellipse,
// returned in `object` as a 0/255 CV_8U mask).
cv::Mat photoWithObject(const cv::Size& size, cv::Mat& object) {
  cv::Mat photo(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const double u = static_cast<double>(x) / size.width,
                   v = static_cast<double>(y) / size.height;
      photo.at<cv::Vec3b>(y, x) =
          cv::Vec3b(cv::saturate_cast<uchar>(190 + 40 * v), cv::saturate_cast<uchar>(175 + 30 * u),
                    cv::saturate_cast<uchar>(130 + 20 * (u + v)));
    }
  }
  object = cv::Mat::zeros(size, CV_8U);
  const cv::Point centre(size.width * 11 / 20, size.height / 2);
  const cv::Size axes(size.width / 5, size.height * 3 / 10);
  cv::ellipse(object, centre, axes, 20, 0, 360, cv::Scalar(255), cv::FILLED);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      if (object.at<uchar>(y, x) == 0) continue;
      const double shade = 1.0 - 0.25 * (static_cast<double>(y) / size.height);
      photo.at<cv::Vec3b>(y, x) =
          cv::Vec3b(cv::saturate_cast<uchar>(30 * shade), cv::saturate_cast<uchar>(70 * shade),
                    cv::saturate_cast<uchar>(200 * shade));
    }
  }
  cv::Mat noise(size, CV_16SC3);
  cv::RNG rng(4);
  rng.fill(noise, cv::RNG::NORMAL, 0, 3);
  cv::Mat noisy;
  photo.convertTo(noisy, CV_16SC3);
  noisy += noise;
  noisy.convertTo(photo, CV_8UC3);
  return photo;
}

// Flat blocks of clearly different colours on a columns x rows grid; every block is one segment.
// Green stays at 150 or more, so a tinted block never looks like the pure red of a seeded one.
cv::Mat blockGrid(const cv::Size& size, int columns, int rows) {
  cv::Mat photo(size, CV_8UC3);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int k = r * columns + c;
      const cv::Rect block(c * size.width / columns, r * size.height / rows, size.width / columns,
                           size.height / rows);
      photo(block).setTo(cv::Scalar(40 + 70 * (k % 3), 150 + 50 * (k / 3 % 2), 30 + 45 * (k % 5)));
    }
  }
  return photo;
}

cv::Rect blockOf(const cv::Size& size, int columns, int rows, int c, int r) {
  return cv::Rect(c * size.width / columns, r * size.height / rows, size.width / columns,
                  size.height / rows);
}

double intersectionOverUnion(const cv::Mat& a, const cv::Mat& b) {
  const double both = cv::countNonZero(a & b);
  const double either = cv::countNonZero(a | b);
  return either > 0 ? both / either : 0;
}

class WindowEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pollendrift-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    photoPath = directory + "/photo.png";
    maskPath = directory + "/mask.png";
    shotPath = directory + "/shot.png";
  }
  void TearDown() override {
    for (const std::string& path : {photoPath, maskPath, shotPath, directory + "/stdout.txt"}) {
      std::remove(path.c_str());
    }
    rmdir(directory.c_str());
  }

  // Starts the program on the photo, on `server`'s display or with `environment`.
  std::unique_ptr<ChildProcess> startProgram(const EnvironmentChanges& environment) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{POLLENDRIFT_EXE, photoPath, maskPath}, environment,
        directory + "/stdout.txt");
  }

  std::string programOutput() const {
    std::ifstream file(directory + "/stdout.txt");
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  // Screenshots of the window until the photo shows in it.
  PhotoPlacement waitForPhoto(const XvfbServer& server, const std::string& window,
                              const cv::Mat& photo) {
    PhotoPlacement placement;
    for (int attempt = 0; attempt < 100 && placement.score < 0.9; ++attempt) {
      shot = server.screenshot(window, shotPath);
      placement = locatePhoto(shot, photo);
      if (placement.score < 0.9) usleep(100000);
    }
    return placement;
  }

  // Screenshots of the window until `done` holds for the part showing the photo.
  bool waitForShot(const XvfbServer& server, const std::string& window,
                   const PhotoPlacement& placement, const cv::Size& photoSize,
                   const std::function<bool(const cv::Mat&)>& done) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      shot = server.screenshot(window, shotPath);
      const cv::Rect shown(cvRound(placement.offset.x), cvRound(placement.offset.y),
                           cvRound(photoSize.width * placement.scale),
                           cvRound(photoSize.height * placement.scale));
      if (!shot.empty() && (shown & cv::Rect(0, 0, shot.cols, shot.rows)) == shown &&
          done(shot(shown))) {
        return true;
      }
      usleep(100000);
    }
    return false;
  }

  static bool click(const XvfbServer& server, const std::string& window,
                    const PhotoPlacement& placement, const cv::Point& photoPixel, int button) {
    const int x = cvRound(placement.offset.x + (photoPixel.x + 0.5) * placement.scale);
    const int y = cvRound(placement.offset.y + (photoPixel.y + 0.5) * placement.scale);
    return server
               .xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y),
                         "click", std::to_string(button)})
               .first == 0;
  }

  static bool pressKey(const XvfbServer& server, const std::string& window) {
    return server.xdotool({"windowfocus", window}).first == 0 &&
           server.xdotool({"key", "q"}).first == 0;
  }

  // The program running on a server's display, its window and where the photo shows in it.
  struct LabellingSession {
    std::unique_ptr<ChildProcess> program;
    std::string window;
    PhotoPlacement placement;
  };

  // Runs the program on the photo file on `server` and waits until `shown` (what the photo file
  // reads as) appears in its window. std::nullopt, after a test failure saying what, when
  // something along the way failed.
  std::optional<LabellingSession> openSession(const XvfbServer& server, const cv::Mat& shown) {
    LabellingSession session;
    session.program = startProgram(server.environment());
    const std::optional<std::string> window = server.waitForWindow("Pollendrift", kPatience);
    if (!window) {
      ADD_FAILURE() << "no window; the program said: " << programOutput();
      return std::nullopt;
    }
    session.window = *window;
    session.placement = waitForPhoto(server, session.window, shown);
    if (session.placement.score <= 0.9) {
      ADD_FAILURE() << "the photo did not appear in the window";
      return std::nullopt;
    }
    return session;
  }

  // As openSession, then ends the labelling with a key at once. Returns the wait status of the
  // program, std::nullopt when something along the way failed (after a test failure saying what).
  std::optional<int> labelWithoutClicks(const XvfbServer& server, const cv::Mat& shown) {
    std::optional<LabellingSession> session = openSession(server, shown);
    if (!session) return std::nullopt;
    if (!pressKey(server, session->window)) {
      ADD_FAILURE() << "xdotool could not press a key";
      return std::nullopt;
    }
    const std::optional<int> status = session->program->waitFor(kPatience);
    if (!status) ADD_FAILURE() << "the program did not end after the key";
    return status;
  }

  std::string directory, photoPath, maskPath, shotPath;
  cv::Mat shot;
};

// Pure red (0, 0, 255) pixels of a picture, as a 0/255 mask.
cv::Mat pureRed(const cv::Mat& picture) {
  cv::Mat red;
  cv::inRange(picture, cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), red);
  return red;
}

TEST_F(WindowEndToEnd, OneClickOnTheObjectAndOneOnTheBackgroundGiveTheObjectsMask) {
  cv::Mat object;
  const cv::Mat photo = photoWithObject(cv::Size(480, 360), object);
  ASSERT_TRUE(cv::imwrite(photoPath, photo));
  XvfbServer server(cv::Size(1280, 1024));
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
  std::optional<LabellingSession> session = openSession(server, photo);
  ASSERT_TRUE(session);
  auto& [program, window, placement] = *session;
  EXPECT_NEAR(placement.scale, 1.0, 1e-9);  // it fits, so it is shown 1:1

  ASSERT_TRUE(click(server, window, placement, {264, 180}, 1));  // inside the ellipse
  ASSERT_TRUE(click(server, window, placement, {30, 30}, 3));    // background
  // The overlay of the clicks reaches the window: the object turns red.
  EXPECT_TRUE(waitForShot(server, window, placement, photo.size(), [&](const cv::Mat& shown) {
    cv::Mat red;
    cv::inRange(shown, cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), red);
    return intersectionOverUnion(red, object) > 0.8;
  }));
  ASSERT_TRUE(pressKey(server, window));
  const std::optional<int> status = program->waitFor(kPatience);
  ASSERT_TRUE(status) << "the program did not end after the key";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0) << programOutput();

  const cv::Mat mask = cv::imread(maskPath, cv::IMREAD_UNCHANGED);
  ASSERT_EQ(mask.type(), CV_8UC1);
  ASSERT_EQ(mask.size(), photo.size());
  EXPECT_EQ(cv::countNonZero((mask != 0) & (mask != 255)), 0);
  EXPECT_GT(intersectionOverUnion(mask, object), 0.9);
}

struct WindowCase {
  cv::Size screen, photo;
  bool scaled;
};

void PrintTo(const WindowCase& c, std::ostream* out) {
  *out << c.photo.width << "x" << c.photo.height << " photo on a " << c.screen.width << "x"
       << c.screen.height << " screen";
}

class ClicksLandOnTheirSegment : public WindowEndToEnd,
                                 public testing::WithParamInterface<WindowCase> {};

TEST_P(ClicksLandOnTheirSegment, InTheWindowShownForTheScreen) {
  const WindowCase c = GetParam();
  const int columns = 4, rows = 3;
  const cv::Mat photo = blockGrid(c.photo, columns, rows);
  ASSERT_TRUE(cv::imwrite(photoPath, photo));
  XvfbServer server(c.screen);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
  std::optional<LabellingSession> session = openSession(server, photo);
  ASSERT_TRUE(session);
  auto& [program, window, placement] = *session;
  // The whole photo is on the screen, at 1:1 when it fits and scaled down when not.
  EXPECT_LE(shot.cols, c.screen.width);
  EXPECT_LE(shot.rows, c.screen.height);
  if (c.scaled) {
    EXPECT_LT(placement.scale, 1.0);
  } else {
    EXPECT_NEAR(placement.scale, 1.0, 1e-9);
  }

  // Background on one block, then foreground on another: only the foreground seed is fully
  // class 1, so exactly its block turns pure red.
  const cv::Rect background = blockOf(c.photo, columns, rows, 1, 2);
  const cv::Rect foreground = blockOf(c.photo, columns, rows, 2, 1);
  ASSERT_TRUE(click(server, window, placement, (background.tl() + background.br()) / 2, 3));
  ASSERT_TRUE(click(server, window, placement, (foreground.tl() + foreground.br()) / 2, 1));
  cv::Mat expectedRed = cv::Mat::zeros(c.photo, CV_8U);
  expectedRed(foreground).setTo(255);
  cv::resize(expectedRed, expectedRed, cv::Size(), placement.scale, placement.scale,
             cv::INTER_NEAREST);
  EXPECT_TRUE(waitForShot(server, window, placement, c.photo, [&](const cv::Mat& shown) {
    cv::Mat expected;
    cv::resize(expectedRed, expected, shown.size(), 0, 0, cv::INTER_NEAREST);
    return intersectionOverUnion(pureRed(shown), expected) > 0.95;
  })) << "the pure red part of the window is not the clicked block";

  ASSERT_TRUE(pressKey(server, window));
  const std::optional<int> status = program->waitFor(kPatience);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << programOutput();
  const cv::Mat mask = cv::imread(maskPath, cv::IMREAD_GRAYSCALE);
  ASSERT_EQ(mask.size(), c.photo);
  EXPECT_EQ(cv::countNonZero(mask(foreground) != 255), 0);
  EXPECT_EQ(cv::countNonZero(mask(background)), 0);
}

INSTANTIATE_TEST_SUITE_P(pollendrift, ClicksLandOnTheirSegment,
                         testing::Values(WindowCase{{1280, 1024}, {640, 480}, false},
                                         WindowCase{{800, 600}, {1600, 1200}, true}),
                         [](const testing::TestParamInfo<WindowCase>& info) {
                           return info.param.scaled ? std::string("ScaledWindow")
                                                    : std::string("AutoSizedWindow");
                         });

TEST_F(WindowEndToEnd, ClosingTheWindowEndsTheLabellingAndWritesTheMask) {
  cv::Mat object;
  const cv::Mat photo = photoWithObject(cv::Size(320, 240), object);
  ASSERT_TRUE(cv::imwrite(photoPath, photo));
  XvfbServer server(cv::Size(1024, 768));
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
  std::optional<LabellingSession> session = openSession(server, photo);
  ASSERT_TRUE(session);
  auto& [program, window, placement] = *session;
  ASSERT_TRUE(click(server, window, placement, {176, 120}, 1));
  ASSERT_TRUE(click(server, window, placement, {20, 20}, 3));
  // Wait until the clicks have been handled, so that closing is the last thing that happens.
  ASSERT_TRUE(waitForShot(server, window, placement, photo.size(), [&](const cv::Mat& shown) {
    return cv::countNonZero(pureRed(shown)) > 0;
  }));
  ASSERT_TRUE(server.requestClose(window));
  const std::optional<int> status = program->waitFor(kPatience);
  ASSERT_TRUE(status) << "closing the window did not end the program";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0) << programOutput();
  const cv::Mat mask = cv::imread(maskPath, cv::IMREAD_GRAYSCALE);
  ASSERT_EQ(mask.size(), photo.size());
  EXPECT_GT(intersectionOverUnion(mask, object), 0.9);
}

TEST_F(WindowEndToEnd, AKeyBeforeAnyClickWritesAnAllBlackMask) {
  const cv::Mat photo = blockGrid(cv::Size(200, 150), 2, 2);
  ASSERT_TRUE(cv::imwrite(photoPath, photo));
  XvfbServer server(cv::Size(640, 480));
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
  const std::optional<int> status = labelWithoutClicks(server, photo);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(programOutput(), "");
  const cv::Mat mask = cv::imread(maskPath, cv::IMREAD_UNCHANGED);
  ASSERT_EQ(mask.type(), CV_8UC1);
  ASSERT_EQ(mask.size(), photo.size());
  EXPECT_EQ(cv::countNonZero(mask), 0);
}

TEST_F(WindowEndToEnd, GreyDeepAndFourChannelPhotosAreReadAsColour) {
  const cv::Mat coffee = cv::imread(POLLENDRIFT_SOURCE_DIR "/data/coffee.png", cv::IMREAD_COLOR);
  const cv::Mat colour = coffee(cv::Rect(200, 100, 160, 120)).clone();
  cv::Mat grey, greyShown, deep, rgba;
  cv::extractChannel(colour, grey, 1);
  cv::cvtColor(grey, greyShown, cv::COLOR_GRAY2BGR);
  colour.convertTo(deep, CV_16UC3, 257.0);
  cv::merge(std::vector<cv::Mat>{colour, cv::Mat(colour.size(), CV_8U, cv::Scalar(128))}, rgba);
  XvfbServer server(cv::Size(640, 480));
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
  struct Case {
    const char* name;
    cv::Mat file, shown;
  };
  for (const Case& c :
       {Case{"grey", grey, greyShown}, Case{"deep", deep, colour}, Case{"rgba", rgba, colour}}) {
    ASSERT_TRUE(cv::imwrite(photoPath, c.file)) << c.name;
    std::remove(maskPath.c_str());
    const std::optional<int> status = labelWithoutClicks(server, c.shown);
    ASSERT_TRUE(status && WIFEXITED(*status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << c.name << ": " << programOutput();
    EXPECT_EQ(cv::imread(maskPath, cv::IMREAD_UNCHANGED).size(), colour.size()) << c.name;
  }
}

TEST_F(WindowEndToEnd, AWriteThatFailsAfterTheLabellingGivesOneLineAndStatusOne) {
  const cv::Mat photo = blockGrid(cv::Size(120, 90), 2, 2);
  ASSERT_TRUE(cv::imwrite(photoPath, photo));
  ASSERT_EQ(symlink("/dev/full", maskPath.c_str()), 0);  // every write fails: the disk is full
  XvfbServer server(cv::Size(640, 480));
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
  const std::optional<int> status = labelWithoutClicks(server, photo);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  const std::string output = programOutput();
  EXPECT_EQ(output.rfind("writeMaskAsImage: could not write " + maskPath, 0), 0U) << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

TEST_F(WindowEndToEnd, WithoutADisplayItSaysSoAndWritesNothing) {
  ASSERT_TRUE(cv::imwrite(photoPath, blockGrid(cv::Size(64, 48), 2, 2)));
  // No display at all, and one that names a server nobody runs.
  for (const EnvironmentChanges& environment :
       {EnvironmentChanges{{"DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}},
        EnvironmentChanges{{"DISPLAY", ":59321"}, {"QT_QPA_PLATFORM", std::nullopt}}}) {
    auto program = startProgram(environment);
    const std::optional<int> status = program->waitFor(kPatience);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string output = programOutput();
    EXPECT_NE(output.find("display"), std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_NE(access(maskPath.c_str(), F_OK), 0) << "a mask was written";
  }
}

}  // namespace
}  // namespace pollendrift
