// The real program in a real window: a private Xvfb server, clicks and keys from xdotool, the
// photo found in screenshots of the window, and the mask file checked afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <string>

#include "app/labelling_session.hpp"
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
  // The background runs over blue 190 to 230, green 175 to 205 and red 130 to 170, the object over
  // blue up to 30, green up to 70 and red 150 to 200. The gap in blue and green is far wider than
  // the noise added at the end.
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
  // For 480 x 360 the centre is (264, 180) with half axes of 96 and 108, for 320 x 240 it is (176,
  // 120). The tests click on these centres, so moving the ellipse means moving their clicks.
  const cv::Point centre(size.width * 11 / 20, size.height / 2);
  const cv::Size axes(size.width / 5, size.height * 3 / 10);
  cv::ellipse(object, centre, axes, 20, 0, 360, cv::Scalar(255), cv::FILLED);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      if (object.at<uchar>(y, x) == 0) continue;
      // Falls from 1 at the top row to just above 0.75 at the bottom, which takes the object's red
      // from 200 to about 150.
      const double shade = 1.0 - 0.25 * (static_cast<double>(y) / size.height);
      photo.at<cv::Vec3b>(y, x) =
          cv::Vec3b(cv::saturate_cast<uchar>(30 * shade), cv::saturate_cast<uchar>(70 * shade),
                    cv::saturate_cast<uchar>(200 * shade));
    }
  }
  // Signed 16-bit, because half of the noise is negative and an unsigned 8-bit matrix would cut it
  // off at 0. The conversion back to 8 bits clamps the sums to 0..255.
  cv::Mat noise(size, CV_16SC3);
  // A fixed seed, so every run labels the same photo.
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
  // The pixels start uninitialised and only the blocks are painted, so the width must be a
  // multiple of columns and the height a multiple of rows.
  cv::Mat photo(size, CV_8UC3);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // k % 3 sets blue, k / 3 % 2 green and k % 5 red. Block 7 gets blue 110, green 150 and red
      // 120. Together they first repeat at k = 30, so grids of up to 30 blocks have no two blocks
      // of one colour.
      const int k = r * columns + c;
      const cv::Rect block(c * size.width / columns, r * size.height / rows, size.width / columns,
                           size.height / rows);
      photo(block).setTo(cv::Scalar(40 + 70 * (k % 3), 150 + 50 * (k / 3 % 2), 30 + 45 * (k % 5)));
    }
  }
  return photo;
}

// The same arithmetic as in blockGrid; the two must stay alike, or the tests click and check
// beside the painted blocks. The column comes before the row.
cv::Rect blockOf(const cv::Size& size, int columns, int rows, int c, int r) {
  return cv::Rect(c * size.width / columns, r * size.height / rows, size.width / columns,
                  size.height / rows);
}

// Both masks need the same size and type. Two empty masks give 0 and not a division by zero, so a
// missing object fails the thresholds of the tests.
double intersectionOverUnion(const cv::Mat& a, const cv::Mat& b) {
  const double both = cv::countNonZero(a & b);
  const double either = cv::countNonZero(a | b);
  return either > 0 ? both / either : 0;
}

// Gives each test a directory of its own and the steps of a session: write the photo to photoPath,
// start a server, openSession, click, wait with waitForShot until the window shows the effect,
// press a key, wait for the program to end and read maskPath. The waits matter because a
// successful xdotool call does not mean that the program has handled the event.
class WindowEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/pollendrift-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    photoPath = directory + "/photo.png";
    maskPath = directory + "/mask.png";
    shotPath = directory + "/shot.png";
  }
  void TearDown() override {
    // The files may be missing, so the results of remove are ignored. A mask path that is a
    // symbolic link loses the link and not its target.
    for (const std::string& path : {photoPath, maskPath, shotPath, directory + "/stdout.txt"}) {
      std::remove(path.c_str());
    }
    // rmdir removes only an empty directory, so a test that makes further files there has to
    // delete them itself.
    rmdir(directory.c_str());
  }

  // Starts the program with `options` on the photo, on `server`'s display or with
  // `environment`.
  std::unique_ptr<ChildProcess> startProgram(const EnvironmentChanges& environment,
                                             const std::vector<std::string>& options = {}) {
    // The options go before the two paths. The child's output goes to a file, which programOutput
    // can read while the program still runs.
    std::vector<std::string> argv{POLLENDRIFT_EXE};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(photoPath);
    argv.push_back(maskPath);
    return std::make_unique<ChildProcess>(argv, environment, directory + "/stdout.txt");
  }

  std::string programOutput() const {
    // Opened anew on every call, so a loop can poll it and see what has been added. A file that
    // cannot be opened gives an empty string.
    std::ifstream file(directory + "/stdout.txt");
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  // Screenshots of the window until the photo shows in it.
  PhotoPlacement waitForPhoto(const XvfbServer& server, const std::string& window,
                              const cv::Mat& photo) {
    PhotoPlacement placement;
    // Up to 100 tries with a tenth of a second between them. The last placement is returned even
    // when the photo was not found, so the caller has to check its score; the last screenshot
    // stays in shot.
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
      // The part of the window covered by the photo, in window pixels. In a window at half size
      // `done` therefore gets a picture of half the photo's width and height.
      const cv::Rect shown(cvRound(placement.offset.x), cvRound(placement.offset.y),
                           cvRound(photoSize.width * placement.scale),
                           cvRound(photoSize.height * placement.scale));
      // Cutting outside a matrix throws, so the rectangle has to lie wholly inside the screenshot
      // first. An empty or still too small screenshot just counts as a failed try.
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
    // Adding 0.5 aims at the middle of the photo pixel before scaling. At scale 0.5 and offset 0,
    // photo pixel 800 becomes 400.25 and the pointer goes to 400.
    const int x = cvRound(placement.offset.x + (photoPixel.x + 0.5) * placement.scale);
    const int y = cvRound(placement.offset.y + (photoPixel.y + 0.5) * placement.scale);
    // True says only that xdotool ran without an error. Button 1 seeds the object and 3 the
    // background.
    return server
               .xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y),
                         "click", std::to_string(button)})
               .first == 0;
  }

  static bool pressKey(const XvfbServer& server, const std::string& window,
                       const std::string& key = "q") {
    // xdotool sends the key to the window that has the focus, so the focus is set first. The
    // default q ends the labelling and writes the mask.
    return server.xdotool({"windowfocus", window}).first == 0 &&
           server.xdotool({"key", key}).first == 0;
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
  std::optional<LabellingSession> openSession(const XvfbServer& server, const cv::Mat& shown,
                                              const std::vector<std::string>& options = {}) {
    // The fixture's own struct, which inside this class hides the program's LabellingSession.
    LabellingSession session;
    session.program = startProgram(server.environment(), options);
    const std::optional<std::string> window = server.waitForWindow("Pollendrift", kPatience);
    if (!window) {
      // ADD_FAILURE and a return, because the ASSERT macros work only in functions returning void.
      // Callers still have to test the result before using it.
      ADD_FAILURE() << "no window; the program said: " << programOutput();
      return std::nullopt;
    }
    session.window = *window;
    // Finds where the photo lies in the window and at what scale. click and waitForShot depend on
    // this placement, and it is not updated when the picture is zoomed later.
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
    // The raw wait status, not an exit code: callers go through WIFEXITED and WEXITSTATUS.
    const std::optional<int> status = session->program->waitFor(kPatience);
    if (!status) ADD_FAILURE() << "the program did not end after the key";
    return status;
  }

  std::string directory, photoPath, maskPath, shotPath;
  // The latest screenshot taken by waitForPhoto or waitForShot, overwritten on every try.
  cv::Mat shot;
};

// Pure red (0, 0, 255) pixels of a picture, as a 0/255 mask.
cv::Mat pureRed(const cv::Mat& picture) {
  cv::Mat red;
  // inRange includes both bounds, so equal bounds pick exactly this one colour. In OpenCV's blue,
  // green, red order it is full red.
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
  // References into the optional, so session has to stay alive as long as these names are used.
  auto& [program, window, placement] = *session;
  EXPECT_NEAR(placement.scale, 1.0, 1e-9);  // it fits, so it is shown 1:1

  ASSERT_TRUE(click(server, window, placement, {264, 180}, 1));  // inside the ellipse
  ASSERT_TRUE(click(server, window, placement, {30, 30}, 3));    // background
  // The overlay of the clicks reaches the window: the object turns red.
  EXPECT_TRUE(waitForShot(server, window, placement, photo.size(), [&](const cv::Mat& shown) {
    cv::Mat red;
    // Wider than pureRed, because a segment that was not clicked itself need not belong fully to
    // class 1 and then shows a mixed tint. The photo's background is far too blue and green to
    // fall into this range.
    cv::inRange(shown, cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), red);
    return intersectionOverUnion(red, object) > 0.8;
  }));
  ASSERT_TRUE(pressKey(server, window));
  const std::optional<int> status = program->waitFor(kPatience);
  ASSERT_TRUE(status) << "the program did not end after the key";
  // WEXITSTATUS means something only after a normal exit, so a program killed by a signal has to
  // fail here first.
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0) << programOutput();

  // IMREAD_UNCHANGED keeps the file's own type, without which the check for a single 8-bit channel
  // would test imread's conversion instead.
  const cv::Mat mask = cv::imread(maskPath, cv::IMREAD_UNCHANGED);
  ASSERT_EQ(mask.type(), CV_8UC1);
  ASSERT_EQ(mask.size(), photo.size());
  // Counts pixels that are neither 0 nor 255; a mask with grey values would fail.
  EXPECT_EQ(cv::countNonZero((mask != 0) & (mask != 255)), 0);
  EXPECT_GT(intersectionOverUnion(mask, object), 0.9);
}

// scaled tells whether the window has to show the photo smaller than it is. A 1600 x 1200 photo on
// an 800 x 600 screen fits only at a scale of 0.5 or less.
struct WindowCase {
  cv::Size screen, photo;
  bool scaled;
};

// GoogleTest finds this through the namespace of its argument, so it has to stay in the same
// namespace as WindowCase.
void PrintTo(const WindowCase& c, std::ostream* out) {
  *out << c.photo.width << "x" << c.photo.height << " photo on a " << c.screen.width << "x"
       << c.screen.height << " screen";
}

// Takes only the parameter interface as its second base. TestWithParam would bring in
// testing::Test again, which WindowEndToEnd already has.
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
  // shot still holds the screenshot in which openSession found the photo, so its size is the size
  // of the window.
  EXPECT_LE(shot.rows, c.screen.height);
  if (c.scaled) {
    EXPECT_LT(placement.scale, 1.0);
  } else {
    EXPECT_NEAR(placement.scale, 1.0, 1e-9);
  }

  // Background on one block, then foreground on another: only the foreground seed is fully
  // class 1, so exactly its block turns pure red.
  const cv::Rect background = blockOf(c.photo, columns, rows, 1, 2);
  // For the 640 x 480 photo the blocks are 160 x 160: the foreground block starts at (320, 160)
  // and is clicked at (400, 240), the background block starts at (160, 320) and is clicked at
  // (240, 400).
  const cv::Rect foreground = blockOf(c.photo, columns, rows, 2, 1);
  ASSERT_TRUE(click(server, window, placement, (background.tl() + background.br()) / 2, 3));
  ASSERT_TRUE(click(server, window, placement, (foreground.tl() + foreground.br()) / 2, 1));
  // Drawn in photo pixels and then scaled like the window. Nearest-neighbour keeps it a pure 0/255
  // mask, where interpolation would make grey edges.
  cv::Mat expectedRed = cv::Mat::zeros(c.photo, CV_8U);
  expectedRed(foreground).setTo(255);
  cv::resize(expectedRed, expectedRed, cv::Size(), placement.scale, placement.scale,
             cv::INTER_NEAREST);
  EXPECT_TRUE(waitForShot(server, window, placement, c.photo, [&](const cv::Mat& shown) {
    cv::Mat expected;
    // Resized once more to the exact size of the cut-out, because rounding can leave the two a
    // pixel apart and the masks must have one size to be combined.
    cv::resize(expectedRed, expected, shown.size(), 0, 0, cv::INTER_NEAREST);
    return intersectionOverUnion(pureRed(shown), expected) > 0.95;
  })) << "the pure red part of the window is not the clicked block";

  ASSERT_TRUE(pressKey(server, window));
  const std::optional<int> status = program->waitFor(kPatience);
  // Evaluated from left to right, so the status is read only when there is one and the exit code
  // only after a normal exit.
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << programOutput();
  const cv::Mat mask = cv::imread(maskPath, cv::IMREAD_GRAYSCALE);
  ASSERT_EQ(mask.size(), c.photo);
  // Both clicked blocks have to be uniform up to their borders, in photo pixels even when the
  // window was scaled. The blocks without a click are left unchecked, as their side depends on the
  // propagation.
  EXPECT_EQ(cv::countNonZero(mask(foreground) != 255), 0);
  EXPECT_EQ(cv::countNonZero(mask(background)), 0);
}

INSTANTIATE_TEST_SUITE_P(pollendrift, ClicksLandOnTheirSegment,
                         testing::Values(WindowCase{{1280, 1024}, {640, 480}, false},
                                         WindowCase{{800, 600}, {1600, 1200}, true}),
                         [](const testing::TestParamInfo<WindowCase>& info) {
                           // The names must differ between the cases, so a second scaled or a
                           // second unscaled case needs a name of its own here.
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
    // A single pure red pixel is enough, since the photo itself contains none and only an object
    // seed paints it.
    return cv::countNonZero(pureRed(shown)) > 0;
  }));
  ASSERT_TRUE(server.requestClose(window));
  const std::optional<int> status = program->waitFor(kPatience);
  ASSERT_TRUE(status) << "closing the window did not end the program";
  ASSERT_TRUE(WIFEXITED(*status));
  // Closing the window counts like the ending key and not like Escape: status 0 and a mask, where
  // Escape gives status 1.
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
  // The whole output is compared, so any additional line fails the test. controlsLine() is the
  // program's own text, and the size is given as width x height.
  EXPECT_EQ(programOutput(), "pollendrift: " + controlsLine() + "\npollendrift: mask written to " +
                                 maskPath + " (200 x 150, 0 object pixels)\n");
  const cv::Mat mask = cv::imread(maskPath, cv::IMREAD_UNCHANGED);
  ASSERT_EQ(mask.type(), CV_8UC1);
  ASSERT_EQ(mask.size(), photo.size());
  EXPECT_EQ(cv::countNonZero(mask), 0);
}

TEST_F(WindowEndToEnd, GreyDeepAndFourChannelPhotosAreReadAsColour) {
  const cv::Mat coffee = cv::imread(POLLENDRIFT_SOURCE_DIR "/data/coffee.png", cv::IMREAD_COLOR);
  const cv::Mat colour = coffee(cv::Rect(200, 100, 160, 120)).clone();
  cv::Mat grey, greyShown, deep, rgba;
  // The grey photo is the green channel alone. Read as colour it has that value in all three
  // channels, which is what greyShown holds for finding it in the window.
  cv::extractChannel(colour, grey, 1);
  cv::cvtColor(grey, greyShown, cv::COLOR_GRAY2BGR);
  // 257 is 65535 / 255, so 255 becomes 65535 and 200 becomes 51400. The high byte of the result is
  // the old value again, which is why the window has to show the plain colour photo.
  colour.convertTo(deep, CV_16UC3, 257.0);
  // The fourth channel is half transparent everywhere, and the window still has to show the
  // unblended colours.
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
    // Removes the mask of the case before, which has the same size and would otherwise satisfy the
    // last check when nothing was written.
    std::remove(maskPath.c_str());
    const std::optional<int> status = labelWithoutClicks(server, c.shown);
    ASSERT_TRUE(status && WIFEXITED(*status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << c.name << ": " << programOutput();
    EXPECT_EQ(cv::imread(maskPath, cv::IMREAD_UNCHANGED).size(), colour.size()) << c.name;
  }
}

TEST_F(WindowEndToEnd, AWriteThatFailsKeepsTheLabellingOpenUntilItIsFixed) {
  const cv::Mat photo = blockGrid(cv::Size(120, 90), 2, 2);
  ASSERT_TRUE(cv::imwrite(photoPath, photo));
  ASSERT_EQ(symlink("/dev/full", maskPath.c_str()), 0);  // every write fails: the disk is full
  XvfbServer server(cv::Size(640, 480));
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
  std::optional<LabellingSession> session = openSession(server, photo);
  ASSERT_TRUE(session);
  auto& [program, window, placement] = *session;
  // The blocks are 60 x 45 pixels, so this click lies in the top left block and the next in the
  // bottom right one.
  ASSERT_TRUE(click(server, window, placement, {30, 20}, 1));
  ASSERT_TRUE(click(server, window, placement, {90, 70}, 3));
  ASSERT_TRUE(waitForShot(server, window, placement, photo.size(), [&](const cv::Mat& shown) {
    return cv::countNonZero(pureRed(shown)) > 0;
  }));
  ASSERT_TRUE(pressKey(server, window));
  // The line says why, the next what to do, and the program waits.
  const std::string retry =
      "pollendrift: the labelling is still open: fix that and press a key to write again, or "
      "Escape to leave without writing\n";
  // The program keeps running here, so there is no exit to wait for and its output is polled, 100
  // times at a tenth of a second.
  for (int attempt = 0; attempt < 100 && programOutput().find(retry) == std::string::npos;
       ++attempt) {
    usleep(100000);
  }
  const std::string output = programOutput();
  const std::string why = "writeMaskAsImage: could not write " + maskPath;
  // The line break in front requires the reason to start a line of its own.
  EXPECT_NE(output.find("\n" + why), std::string::npos) << output;
  EXPECT_NE(output.find(retry), std::string::npos) << output;
  // An empty result means that the program was still running after one second.
  EXPECT_FALSE(program->waitFor(1)) << "the program ended, and the labelling with it";

  // Deletes the link itself and not /dev/full, so the next write creates an ordinary file at this
  // path.
  ASSERT_EQ(std::remove(maskPath.c_str()), 0);  // the user fixes it
  ASSERT_TRUE(pressKey(server, window));
  const std::optional<int> status = program->waitFor(kPatience);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0) << programOutput();
  const cv::Mat mask = cv::imread(maskPath, cv::IMREAD_GRAYSCALE);
  ASSERT_EQ(mask.size(), photo.size());
  // at takes the row first, so the click at x = 30, y = 20 is read as (20, 30).
  EXPECT_EQ(mask.at<uchar>(20, 30), 255) << "the clicks made before the failure are kept";
  EXPECT_EQ(mask.at<uchar>(70, 90), 0);
}

TEST_F(WindowEndToEnd, UndoSaveAndEscapeDoWhatTheKeyTableSays) {
  const int columns = 4, rows = 3;
  const cv::Size size(640, 480);
  const cv::Mat photo = blockGrid(size, columns, rows);
  ASSERT_TRUE(cv::imwrite(photoPath, photo));
  // One server serves the three sessions below. Each waits for its program to end before the next
  // starts, so waitForWindow cannot find the window of an earlier one.
  XvfbServer server(cv::Size(1024, 768));
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
  // With blocks of 160 x 160 the centres are (240, 400) for the background, (400, 240) for the
  // first object click and (80, 80) for the second.
  const cv::Rect background = blockOf(size, columns, rows, 1, 2);
  const cv::Rect first = blockOf(size, columns, rows, 2, 1);
  const cv::Rect second = blockOf(size, columns, rows, 0, 0);
  const auto centre = [](const cv::Rect& r) { return (r.tl() + r.br()) / 2; };
  // The fraction of a block that shows pure red.
  const auto redIn = [](const cv::Mat& shown, const cv::Rect& block) {
    // Uses photo coordinates directly on the window's picture, which works because 640 x 480 fits
    // this screen and is shown 1:1.
    return cv::countNonZero(pureRed(shown(block))) / static_cast<double>(block.area());
  };

  {
    std::optional<LabellingSession> session = openSession(server, photo);
    ASSERT_TRUE(session);
    auto& [program, window, placement] = *session;
    ASSERT_TRUE(click(server, window, placement, centre(background), 3));
    ASSERT_TRUE(click(server, window, placement, centre(first), 1));
    ASSERT_TRUE(click(server, window, placement, centre(second), 1));
    EXPECT_TRUE(waitForShot(server, window, placement, size, [&](const cv::Mat& shown) {
      return redIn(shown, first) > 0.95 && redIn(shown, second) > 0.95;
    })) << "two object clicks";
    ASSERT_TRUE(pressKey(server, window, "z"));
    EXPECT_TRUE(waitForShot(server, window, placement, size, [&](const cv::Mat& shown) {
      // The first block has to stay red while the second loses it, so z takes back the last click
      // and no more.
      return redIn(shown, first) > 0.95 && redIn(shown, second) < 0.05;
    })) << "the second click undone";

    // s writes the mask and the labelling goes on; a key then writes the same mask again.
    ASSERT_TRUE(pressKey(server, window, "s"));
    cv::Mat saved;
    // imread gives an empty matrix as long as there is no readable file, so the loop waits for the
    // write without a message from the program.
    for (int attempt = 0; attempt < 100 && saved.empty(); ++attempt) {
      usleep(100000);
      saved = cv::imread(maskPath, cv::IMREAD_UNCHANGED);
    }
    ASSERT_FALSE(saved.empty()) << "s wrote no mask";
    EXPECT_FALSE(program->waitFor(0.5)) << "s ended the labelling";
    // With the saved file gone, the mask read further down can only come from the ending key.
    ASSERT_EQ(std::remove(maskPath.c_str()), 0);
    ASSERT_TRUE(pressKey(server, window));
    const std::optional<int> status = program->waitFor(kPatience);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << programOutput();
    const cv::Mat written = cv::imread(maskPath, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(written.size(), size);
    EXPECT_EQ(cv::countNonZero(written != saved), 0) << "s and the key wrote different masks";
    EXPECT_EQ(cv::countNonZero(written(first) != 255), 0);
    EXPECT_EQ(cv::countNonZero(written(background)), 0);
    // The same line is expected twice, once for s and once for the key. The number of object
    // pixels is counted in the file, so the message has to agree with what was written.
    const std::string line = "pollendrift: mask written to " + maskPath + " (640 x 480, " +
                             std::to_string(cv::countNonZero(written)) + " object pixels)\n";
    EXPECT_EQ(programOutput(), "pollendrift: " + controlsLine() + "\n" + line + line);
  }
  // The next session checks that no mask exists, so it must not start with this one.
  std::remove(maskPath.c_str());
  {
    // Escape after clicks: nothing is written, and the status says so.
    std::optional<LabellingSession> session = openSession(server, photo);
    ASSERT_TRUE(session);
    auto& [program, window, placement] = *session;
    ASSERT_TRUE(click(server, window, placement, centre(background), 3));
    ASSERT_TRUE(click(server, window, placement, centre(first), 1));
    // Waits for the clicks to take effect, so that Escape really has a labelling to throw away.
    EXPECT_TRUE(waitForShot(server, window, placement, size,
                            [&](const cv::Mat& shown) { return redIn(shown, first) > 0.95; }));
    ASSERT_TRUE(pressKey(server, window, "Escape"));
    const std::optional<int> status = program->waitFor(kPatience);
    ASSERT_TRUE(status && WIFEXITED(*status));
    // Leaving by Escape gives status 1, which lets a calling script tell it from a finished
    // labelling.
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(programOutput(),
              "pollendrift: " + controlsLine() + "\npollendrift: nothing written\n");
    EXPECT_NE(access(maskPath.c_str(), F_OK), 0) << "a mask was written";
  }
  {
    // Escape after s: the mask of s stays, and the line says so.
    std::optional<LabellingSession> session = openSession(server, photo);
    ASSERT_TRUE(session);
    auto& [program, window, placement] = *session;
    ASSERT_TRUE(click(server, window, placement, centre(background), 3));
    ASSERT_TRUE(click(server, window, placement, centre(first), 1));
    ASSERT_TRUE(pressKey(server, window, "s"));
    ASSERT_TRUE(click(server, window, placement, centre(second), 1));
    // The third click has to be visible before Escape, or the test could not tell a click kept out
    // of the file from one that never arrived.
    EXPECT_TRUE(waitForShot(server, window, placement, size,
                            [&](const cv::Mat& shown) { return redIn(shown, second) > 0.95; }));
    ASSERT_TRUE(pressKey(server, window, "Escape"));
    const std::optional<int> status = program->waitFor(kPatience);
    ASSERT_TRUE(status && WIFEXITED(*status));
    // Also 1 here, although s has written a mask: the status tells how the labelling ended.
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string output = programOutput();
    EXPECT_NE(output.find("\npollendrift: nothing more written; " + maskPath +
                          " holds the mask of the last s\n"),
              std::string::npos)
        << output;
    // The file holds the mask of the two clicks before s, not of the third.
    const cv::Mat kept = cv::imread(maskPath, cv::IMREAD_GRAYSCALE);
    const std::string clicksFile = directory + "/clicks.txt";
    const cv::Point b = centre(background), f = centre(first);
    // One click per line as x, y and button name: "240 400 right" and "400 240 left". The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // program reads it.
    std::ofstream(clicksFile) << b.x << " " << b.y << " right\n" << f.x << " " << f.y << " left\n";
    const std::string before = directory + "/before.png";
    // Makes the mask to compare with by running the program on these two clicks without a window.
    ASSERT_EQ(testing_x::runCommand({POLLENDRIFT_EXE, "--clicks", clicksFile, photoPath, before},
                                    {{"QT_QPA_PLATFORM", "offscreen"}}, kPatience)
                  .first,
              0);
    const cv::Mat twoClicks = cv::imread(before, cv::IMREAD_GRAYSCALE);
    // TearDown does not know these two files, and its rmdir would fail with them in the directory.
    std::remove(clicksFile.c_str());
    std::remove(before.c_str());
    ASSERT_EQ(kept.size(), size);
    ASSERT_EQ(twoClicks.size(), size);
    EXPECT_EQ(cv::countNonZero(kept != twoClicks), 0) << "the click after s reached the file";
  }
}

TEST_F(WindowEndToEnd, DragsSeedNothingAlsoWhenTheyPanAZoomedPicture) {
  const cv::Size size(400, 300);
  const cv::Mat photo = blockGrid(size, 4, 3);
  ASSERT_TRUE(cv::imwrite(photoPath, photo));
  XvfbServer server(cv::Size(800, 600));
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
  std::optional<LabellingSession> session = openSession(server, photo);
  ASSERT_TRUE(session);
  auto& [program, window, placement] = *session;
  const auto at = [&](int x, int y) {
    // Builds xdotool arguments without running them. The placement is the one before the zoom, so
    // after the wheel turns x and y still name a place in the window but no longer that photo
    // pixel.
    return std::vector<std::string>{
        "mousemove", "--window", window,
        std::to_string(cvRound(placement.offset.x + x * placement.scale)),
        std::to_string(cvRound(placement.offset.y + y * placement.scale))};
  };
  const auto run = [&](std::vector<std::vector<std::string>> steps) {
    std::vector<std::string> arguments;
    // Joins the steps into one xdotool command, so that the button presses, moves and pauses run
    // in order within one process.
    for (const auto& step : steps) arguments.insert(arguments.end(), step.begin(), step.end());
    return server.xdotool(arguments).first == 0;
  };
  // Drags with either button from one block into another, then a zoom by the wheel and a pan,
  // at a hand's pace (xdotool alone would move faster than the toolkit reads the events).
  const std::vector<std::string> pause{"sleep", "0.1"};
  // The blocks are 100 x 100, so this drag goes from the top left block to the one in the third
  // column and third row. Neither its start nor its end may become a seed.
  ASSERT_TRUE(run({at(50, 50),
                   {"mousedown", "1"},
                   pause,
                   at(80, 60),
                   pause,
                   at(250, 200),
                   pause,
                   {"mouseup", "1"}}));
  // The same with the right button, which would seed the background.
  ASSERT_TRUE(run({at(350, 250),
                   {"mousedown", "3"},
                   pause,
                   at(300, 200),
                   pause,
                   at(60, 40),
                   pause,
                   {"mouseup", "3"}}));
  // X reports a turn of the wheel as button 4, so these are three zoom steps at the middle of the
  // photo.
  ASSERT_TRUE(run({at(200, 150), {"click", "4"}, pause, {"click", "4"}, pause, {"click", "4"}}));
  // The pan in steps of two screen pixels: each step moves the photo pixel under the pointer by
  // less than a pixel, so only the screen shows that the pointer went far.
  std::vector<std::vector<std::string>> pan{at(200, 150), {"mousedown", "1"}, pause};
  // 30 steps of (2, 1) move the pointer 60 pixels to the right and 30 down in all.
  for (int step = 0; step < 30; ++step) {
    pan.push_back({"mousemove_relative", "--", "2", "1", "sleep", "0.02"});
  }
  pan.push_back({"mouseup", "1"});
  ASSERT_TRUE(run(pan));
  // Nothing is supposed to change, so there is no effect to wait for. The pause gives a wrongly
  // placed seed time to show up in the screenshot.
  usleep(500000);
  cv::Mat shown = server.screenshot(window, shotPath);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(cv::countNonZero(pureRed(shown)), 0) << "a drag seeded a segment";

  // A click in the zoomed picture still seeds: one object seed turns everything red.
  ASSERT_TRUE(run({at(150, 100), {"click", "1"}}));
  bool red = false;
  for (int attempt = 0; attempt < 100 && !red; ++attempt) {
    shown = server.screenshot(window, shotPath);
    // More than half of the window has to be red, not all of it, so parts of the window that are
    // not tinted do no harm.
    red =
        !shown.empty() && 2 * static_cast<size_t>(cv::countNonZero(pureRed(shown))) > shown.total();
    if (!red) usleep(100000);
  }
  EXPECT_TRUE(red) << "the click after the pan did not seed";
  ASSERT_TRUE(pressKey(server, window));
  const std::optional<int> status = program->waitFor(kPatience);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << programOutput();
  const cv::Mat mask = cv::imread(maskPath, cv::IMREAD_GRAYSCALE);
  ASSERT_EQ(mask.size(), size);
  // With one object seed the whole mask is 255. A background seed left by the drag with the right
  // button would turn its own segment to 0 and show up here.
  EXPECT_EQ(cv::countNonZero(mask != 255), 0) << "more than the one object seed";
}

TEST_F(WindowEndToEnd, ScriptedClicksGiveTheMaskOfTheSameClicksInTheWindow) {
  cv::Mat object;
  const cv::Mat photo = photoWithObject(cv::Size(480, 360), object);
  ASSERT_TRUE(cv::imwrite(photoPath, photo));
  XvfbServer server(cv::Size(1024, 768));
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
  const std::string saved = directory + "/saved.txt";
  struct PhotoClick {
    cv::Point at;
    int button;
  };
  // Given in photo pixels, with button 1 for the object and 3 for the background. The same list
  // drives the window and the written script, so both make the same clicks in the same order.
  const std::vector<PhotoClick> clicks{
      {{264, 180}, 1}, {{30, 30}, 3}, {{300, 120}, 1}, {{450, 330}, 3}, {{200, 250}, 1}};
  {
    std::optional<LabellingSession> session = openSession(server, photo, {"--save-clicks", saved});
    ASSERT_TRUE(session);
    auto& [program, window, placement] = *session;
    for (const PhotoClick& c : clicks) {
      ASSERT_TRUE(click(server, window, placement, c.at, c.button));
    }
    // Time for the last click to be handled before the key ends the labelling.
    usleep(300000);
    ASSERT_TRUE(pressKey(server, window));
    const std::optional<int> status = program->waitFor(kPatience);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << programOutput();
  }
  // Read into memory now, because the scripted runs below write to the same path.
  const cv::Mat inWindow = cv::imread(maskPath, cv::IMREAD_UNCHANGED);
  ASSERT_EQ(inWindow.size(), photo.size());
  EXPECT_GT(intersectionOverUnion(inWindow, object), 0.9);

  std::string script;
  for (const PhotoClick& c : clicks) {
    script += std::to_string(c.at.x) + " " + std::to_string(c.at.y) +
              (c.button == 1 ? " left\n" : " right\n");
  }
  const std::string clicksFile = directory + "/clicks.txt";
  std::ofstream(clicksFile) << script;
  // Two scripts have to give the window's mask: the one written here and the one the program saved
  // during the session. The second shows that --save-clicks gives a file that --clicks can read.
  for (const std::string& file : {clicksFile, saved}) {
    // Without this a run that wrote nothing would be compared with an older mask and pass.
    std::remove(maskPath.c_str());
    // std::nullopt takes DISPLAY out of the environment, so the scripted run has to work without
    // any X server.
    const auto [code, output] = testing_x::runCommand(
        {POLLENDRIFT_EXE, "--clicks", file, photoPath, maskPath},
        {{"DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", "offscreen"}}, kPatience);
    ASSERT_EQ(code, 0) << file << ": " << output;
    const cv::Mat scripted = cv::imread(maskPath, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(scripted.size(), inWindow.size()) << file;
    // The masks have to be equal in every pixel, not just similar.
    EXPECT_EQ(cv::countNonZero(scripted != inWindow), 0) << file << " gives another mask";
  }
  std::remove(clicksFile.c_str());
  std::remove(saved.c_str());
}

TEST_F(WindowEndToEnd, APhotoTooLargeForTheMemoryNeverOpensTheWindow) {
  // 36 megapixels of one colour (a small file) in a process allowed 1.6 GB of address space more
  // than this one maps: its preparation would need more than that before the first segment
  // exists.
  ASSERT_TRUE(cv::imwrite(photoPath, cv::Mat(6000, 6000, CV_8UC3, cv::Scalar(90, 140, 200))));
  XvfbServer server(cv::Size(800, 600));
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
  // The limit counts from what this process maps, which a sanitizer build makes terabytes.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  // The first number in statm is the whole mapped size of this process, counted in pages.
  statm >> pages;
  ASSERT_GT(pages, 0U);
  // ulimit -v counts in KB and a page is taken as 4 KB. With 50000 pages mapped the limit is
  // 200000 + 1600000 = 1800000 KB.
  const std::string limit = std::to_string(pages * 4 + 1600000);  // KB
  // The shell sets the limit and then exec replaces it by the program, so the status waited for is
  // the program's own. The paths are passed as arguments and not pasted into the command, so they
  // need no quoting.
  ChildProcess program({"sh", "-c", "ulimit -v " + limit + " && exec \"$0\" \"$1\" \"$2\"",
                        POLLENDRIFT_EXE, photoPath, maskPath},
                       server.environment(), directory + "/stdout.txt");
  bool windowSeen = false;
  std::optional<int> status;
  // Each turn looks for a window and then waits a tenth of a second for the end, over at least 30
  // seconds in all. Once a window has been seen, windowSeen stays true.
  for (int attempt = 0; attempt < 300 && !status; ++attempt) {
    windowSeen = windowSeen || server.waitForWindow("Pollendrift", 0).has_value();
    status = program.waitFor(0.1);
  }
  ASSERT_TRUE(status && WIFEXITED(*status)) << "the program did not end";
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_FALSE(windowSeen);
  const std::string output = programOutput();
  EXPECT_NE(output.find("too large"), std::string::npos) << output;
  // Exactly one line break: the message is a single line, and the line about the controls is not
  // printed either.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_NE(access(maskPath.c_str(), F_OK), 0) << "a mask was written";
}

TEST_F(WindowEndToEnd, WithoutADisplayItSaysSoAndWritesNothing) {
  // A valid photo, so the display is the only thing that can go wrong.
  ASSERT_TRUE(cv::imwrite(photoPath, blockGrid(cv::Size(64, 48), 2, 2)));
  // No display at all, and one that names a server nobody runs.
  for (const EnvironmentChanges& environment :
       {EnvironmentChanges{{"DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}},
        EnvironmentChanges{{"DISPLAY", ":59321"}, {"QT_QPA_PLATFORM", std::nullopt}}}) {
    // No server is started in this test. QT_QPA_PLATFORM is removed in both environments, since an
    // inherited value such as offscreen would let Qt run without a display.
    auto program = startProgram(environment);
    const std::optional<int> status = program->waitFor(kPatience);
    ASSERT_TRUE(status);
    // Qt on its own aborts with a signal when it cannot reach a display, so a normal exit shows
    // that the program dealt with the failure itself.
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string output = programOutput();
    EXPECT_NE(output.find("display"), std::string::npos) << output;
    // One line only, so no further messages may join the program's own.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_NE(access(maskPath.c_str(), F_OK), 0) << "a mask was written";
  }
}

}  // namespace
}  // namespace pollendrift
