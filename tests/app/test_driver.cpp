// Runs the real pollendrift program on bad and good command lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/shared_data.hpp"
#include "x_session.hpp"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status;
  std::string firstLine;
  std::string output;
};

std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A fresh folder per test, so that "nothing was written" can be checked by listing it.
fs::path freshFolder(const std::string& name) {
  const fs::path folder = fs::path(POLLENDRIFT_BINARY_DIR) / "test_driver" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

ProgramRun runProgram(const std::vector<std::string>& args, const fs::path& folder) {
  const fs::path stdoutFile = folder.parent_path() / (folder.filename().string() + ".stdout");
  std::string command = quoted(POLLENDRIFT_EXE);
  for (const std::string& arg : args) command += " " + quoted(arg);
  command += " > " + quoted(stdoutFile.string()) + " 2>/dev/null";
  const int raw = std::system(command.c_str());
  std::ifstream in(stdoutFile);
  ProgramRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", ""};
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  run.firstLine = run.output.substr(0, run.output.find('\n'));
  return run;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

cv::Mat smallPhoto() {
  const cv::Mat coffee = cv::imread(POLLENDRIFT_SOURCE_DIR "/data/coffee.png", cv::IMREAD_COLOR);
  return coffee(cv::Rect(200, 100, 64, 48)).clone();
}

void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// What every file in `folder` holds, so that "nothing was written" covers overwriting too.
std::map<fs::path, std::string> contentsOf(const fs::path& folder) {
  std::map<fs::path, std::string> contents;
  for (const fs::path& file : filesIn(folder)) {
    if (fs::is_directory(file)) {
      contents[file] = "a folder holding " + std::to_string(filesIn(file).size()) + " entries";
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    contents[file].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return contents;
}

const char* const kNoDisplay =
    "pollendrift: a display is needed for the labelling window, and none answers (is DISPLAY set "
    "to a running X server?)";

// One command line as a user may type it. "OUT" in args and firstLine stands for the row's own
// empty folder, which must hold exactly what it held before the run.
struct Row {
  std::string name;
  std::vector<std::string> args;
  std::string firstLine;       // what standard output begins with (its only line)
  bool reachesWindow = false;  // a sound run: without a display it stops at kNoDisplay
};

// The inputs of the rows (outside the rows' folders) and the rows themselves.
std::vector<Row> userRows() {
  const fs::path inputs = freshFolder("inputs");
  const std::string photo = (inputs / "photo.png").string();
  EXPECT_TRUE(cv::imwrite(photo, smallPhoto()));
  const std::string text = (inputs / "notes.png").string();
  writeBytes(text, "these are notes, not pixels\n");
  const std::string empty = (inputs / "empty.jpg").string();
  writeBytes(empty, "");
  std::vector<uchar> jpeg;
  EXPECT_TRUE(cv::imencode(".jpg", smallPhoto(), jpeg));
  const std::string cut = (inputs / "cut.jpg").string();
  writeBytes(cut, std::string(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
  const std::string header = (inputs / "header.jpg").string();
  writeBytes(header, std::string(jpeg.begin(), jpeg.begin() + 400));
  const std::string missing = (inputs / "missing.jpg").string();
  // A BMP header of 40000 x 40000 pixels and no pixels: beyond the decoder's limit, where
  // OpenCV throws instead of returning nothing.
  const std::string huge = (inputs / "huge.bmp").string();
  const std::uint32_t info[] = {40, 40000, 40000, 1u | (24u << 16), 0, 0, 2835, 2835, 0, 0};
  writeBytes(huge, std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14) +
                       std::string(reinterpret_cast<const char*>(info), sizeof info));

  // Photos at the edges of what the road takes: one pixel, one row, and the PNG kinds that
  // the colour flag converts (grey, 16 bits per channel, an alpha channel).
  const cv::Mat colour = smallPhoto();
  cv::Mat grey, deep, rgba;
  cv::extractChannel(colour, grey, 1);
  colour.convertTo(deep, CV_16UC3, 257.0);
  cv::merge(std::vector<cv::Mat>{colour, cv::Mat(colour.size(), CV_8U, cv::Scalar(128))}, rgba);
  cv::Mat row(1, 500, CV_8UC3);
  for (int x = 0; x < row.cols; ++x) row.at<cv::Vec3b>(0, x) = cv::Vec3b(x % 256, 90, x / 2);
  const std::vector<std::pair<std::string, cv::Mat>> photos = {
      {"pixel.png", cv::Mat(1, 1, CV_8UC3, cv::Scalar(20, 140, 220))},
      {"row.png", row},
      {"grey.png", grey},
      {"deep.png", deep},
      {"rgba.png", rgba}};
  for (const auto& [name, image] : photos)
    EXPECT_TRUE(cv::imwrite((inputs / name).string(), image));

  const std::string exe = POLLENDRIFT_EXE;
  const std::string usage = "usage: " + exe + " <input image> <output image>";
  const std::string noFormat =
      "checkOutputName: no image format to write a grey mask for the extension of ";
  std::vector<Row> rows = {
      {"no-arguments", {}, usage},
      {"one-argument", {photo}, usage},
      {"three-arguments", {photo, "OUT/m.png", "extra"}, usage},
      {"unknown-extension", {photo, "OUT/m.xyz"}, noFormat + "OUT/m.xyz"},
      {"no-extension", {photo, "OUT/mask"}, noFormat + "OUT/mask"},
      {"colour-only-format", {photo, "OUT/m.ppm"}, noFormat + "OUT/m.ppm"},
      {"missing-folder",
       {photo, "OUT/none/m.png"},
       "checkOutputName: the folder OUT/none of OUT/none/m.png does not exist"},
      {"output-is-a-folder", {photo, "OUT/sub.png"}, "checkOutputName: OUT/sub.png is a folder"},
      {"output-read-only",
       {photo, "OUT/old.png"},
       "checkOutputName: no permission to write OUT/old.png"},
      {"output-folder-read-only",
       {photo, "OUT/locked/m.png"},
       "checkOutputName: no permission to write OUT/locked/m.png"},
      {"missing-input",
       {missing, "OUT/m.png"},
       "readPhoto: cannot read " + missing + ": no such file"},
      {"input-is-a-folder",
       {inputs.string(), "OUT/m.png"},
       "readPhoto: cannot read " + inputs.string() + ": it is a folder"},
      {"empty-input",
       {empty, "OUT/m.png"},
       "readPhoto: cannot read " + empty + ": not an image, or a damaged one"},
      {"text-named-png",
       {text, "OUT/m.png"},
       "readPhoto: cannot read " + text + ": not an image, or a damaged one"},
      {"jpeg-cut-in-its-data",
       {cut, "OUT/m.png"},
       "readPhoto: cannot read " + cut + ": the JPEG data is cut short"},
      {"jpeg-cut-in-its-header",
       {header, "OUT/m.png"},
       "readPhoto: cannot read " + header + ": the JPEG data is cut short"},
      {"header-of-a-huge-photo",
       {huge, "OUT/m.png"},
       "readPhoto: cannot read " + huge + ": not an image, or a damaged one"},
      // Both names bad: the output is checked first.
      {"bad-output-before-bad-input", {missing, "OUT/m.xyz"}, noFormat + "OUT/m.xyz"},
  };
  for (const auto& [name, image] : photos) {
    rows.push_back({"photo-" + name, {(inputs / name).string(), "OUT/mask.png"}, kNoDisplay, true});
  }
  return rows;
}

// Makes the row's folder, with what the row needs in it; returns the row with "OUT" replaced.
Row prepareRow(Row row, const fs::path& folder) {
  auto replaceOut = [&](std::string& s) {
    for (size_t at; (at = s.find("OUT")) != std::string::npos;) s.replace(at, 3, folder.string());
  };
  for (std::string& arg : row.args) replaceOut(arg);
  replaceOut(row.firstLine);
  if (row.name == "output-is-a-folder") fs::create_directory(folder / "sub.png");
  if (row.name == "output-read-only") {
    // Tests run as root, which may write anyway: the program has to look at the bits itself.
    writeBytes(folder / "old.png", "the user's old mask");
    fs::permissions(folder / "old.png",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  if (row.name == "output-folder-read-only") {
    fs::create_directory(folder / "locked");
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  }
  return row;
}

TEST(pollendrift, BadCommandLinesAndFilesGiveOneLineAndStatusOne) {
  // ctest runs the tests with QT_QPA_PLATFORM=offscreen: no screen anybody could click on, so a
  // sound run ends at the display check, before any work and without writing the mask.
  for (const Row& r : userRows()) {
    const fs::path folder = freshFolder(r.name);
    const Row k = prepareRow(r, folder);
    const auto before = contentsOf(folder);

    const ProgramRun run = runProgram(k.args, folder);
    EXPECT_EQ(run.status, 1) << k.name;
    EXPECT_EQ(run.firstLine, k.firstLine)
        << k.name << "\n  said: " << run.firstLine << "\n  want: " << k.firstLine;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << k.name;
    EXPECT_EQ(contentsOf(folder), before) << k.name << ": something was written";
    if (fs::exists(folder / "locked")) fs::permissions(folder / "locked", fs::perms::owner_all);
  }
}

TEST(pollendrift, ARealCutShortJpegGivesOneLineAndStatusOne) {
  // A camera file cut off in transfer, beside the cut files the rows make themselves.
  const std::string cut = pollendrift::testing_support::sharedData("bad/truncated.jpg");
  POLLENDRIFT_SKIP_WITHOUT(cut);
  const fs::path folder = freshFolder("shared-truncated-jpeg");
  const ProgramRun run = runProgram({cut, (folder / "m.png").string()}, folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.firstLine, "readPhoto: cannot read " + cut + ": the JPEG data is cut short");
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1);
  EXPECT_FALSE(fs::exists(folder / "m.png"));
}

TEST(pollendrift, SoundPhotosOfEveryKindReachTheWindowAndGiveABlackMaskOnAKey) {
  // The rows that stop at the display check without a display, on a private X server: the
  // window opens, a key ends the labelling at once, and the mask of the photo's size is black.
  pollendrift::testing_x::XvfbServer server(cv::Size(1280, 1024));
  if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot be started here";
  for (const Row& r : userRows()) {
    if (!r.reachesWindow) continue;
    const fs::path folder = freshFolder(r.name + "-window");
    const Row k = prepareRow(r, folder);
    pollendrift::testing_x::ChildProcess program({POLLENDRIFT_EXE, k.args[0], k.args[1]},
                                                 server.environment(),
                                                 (folder / "stdout.txt").string());
    const std::optional<std::string> window = server.waitForWindow("Pollendrift", 30);
    ASSERT_TRUE(window) << k.name << ": no window";
    ASSERT_EQ(server.xdotool({"windowfocus", *window}).first, 0) << k.name;
    ASSERT_EQ(server.xdotool({"key", "q"}).first, 0) << k.name;
    const std::optional<int> status = program.waitFor(30);
    ASSERT_TRUE(status) << k.name << ": the key did not end the program";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << k.name;
    std::ifstream said(folder / "stdout.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(said), std::istreambuf_iterator<char>()),
              "")
        << k.name;
    const cv::Mat photo = cv::imread(k.args[0], cv::IMREAD_COLOR);
    const cv::Mat mask = cv::imread(k.args[1], cv::IMREAD_UNCHANGED);
    ASSERT_EQ(mask.type(), CV_8UC1) << k.name;
    EXPECT_EQ(mask.size(), photo.size()) << k.name;
    EXPECT_EQ(cv::countNonZero(mask), 0) << k.name;
  }
}

// A run that gets as far as the window (a write failing at the end, a black mask, photos of
// other formats) needs a display and a key: see test_window_end_to_end.cpp.

}  // namespace
