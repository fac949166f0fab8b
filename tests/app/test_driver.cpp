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

#include "app/labelling_session.hpp"
#include "app/recipe.hpp"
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
// Under the running test's own name: ctest runs the tests of this file side by side, and each
// makes the shared input rows anew.
fs::path freshFolder(const std::string& name) {
  const fs::path folder = fs::path(POLLENDRIFT_BINARY_DIR) / "test_driver" /
                          testing::UnitTest::GetInstance()->current_test_info()->name() / name;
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

std::string knownRecipes() {
  std::string known;
  for (const pollendrift::Recipe& recipe : pollendrift::recipeTable()) {
    known += (known.empty() ? "" : ", ") + recipe.name;
  }
  return known;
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
      {"recipe-without-files", {"--recipe", "precise", photo}, usage},
      {"precise-recipe", {"--recipe", "precise", photo, "OUT/mask.png"}, kNoDisplay, true},
      // No output over an input or over another output, however it is spelled.
      {"output-is-the-photo",
       {"OUT/p.png", "OUT/p.png"},
       "pollendrift: the mask OUT/p.png would overwrite the photo OUT/p.png (the same file); "
       "choose another name"},
      {"output-is-the-photo-spelled-otherwise",
       {"OUT/p.png", "OUT/./p.png"},
       "pollendrift: the mask OUT/./p.png would overwrite the photo OUT/p.png (the same file); "
       "choose another name"},
      {"output-links-to-the-photo",
       {"OUT/p.png", "OUT/link.png"},
       "pollendrift: the mask OUT/link.png would overwrite the photo OUT/p.png (the same file); "
       "choose another name"},
      {"score-picture-is-the-photo",
       {"--soft", "OUT/p.png", "OUT/p.png", "OUT/m.png"},
       "pollendrift: the score picture OUT/p.png would overwrite the photo OUT/p.png (the same "
       "file); choose another name"},
      {"score-picture-is-the-mask",
       {"--soft", "OUT/m.png", photo, "OUT/m.png"},
       "pollendrift: the score picture and the mask are both OUT/m.png; choose two names"},
      {"saved-clicks-over-the-clicks-read",
       {"--clicks", "OUT/c.txt", "--save-clicks", "OUT/c.txt", photo, "OUT/m.png"},
       "pollendrift: the saved clicks file OUT/c.txt would overwrite the clicks file OUT/c.txt "
       "(the same file); choose another name"},
      // Options.
      {"unknown-option",
       {"--colour", photo, "OUT/m.png"},
       "pollendrift: unknown option --colour (" + exe + " --help lists the options)"},
      {"option-without-its-file",
       {photo, "OUT/m.png", "--clicks"},
       "pollendrift: --clicks needs a FILE"},
      {"unknown-recipe",
       {"--recipe", "nonesuch", photo, "OUT/m.png"},
       "pollendrift: unknown recipe nonesuch (known: " + knownRecipes() + ")"},
      {"bad-clicks-line",
       {"--clicks", "OUT/c.txt", photo, "OUT/m.png"},
       "pollendrift: OUT/c.txt line 4: the button must be left or right, found \"middle\""},
      {"click-outside-the-photo",
       {"--clicks", "OUT/far.txt", photo, "OUT/m.png"},
       "pollendrift: OUT/far.txt: the click at 64 0 lies outside the 64 x 48 photo"},
      {"missing-clicks-file",
       {"--clicks", "OUT/none.txt", photo, "OUT/m.png"},
       "pollendrift: cannot read the clicks file OUT/none.txt"},
      {"saved-clicks-in-a-missing-folder",
       {"--save-clicks", "OUT/none/c.txt", photo, "OUT/m.png"},
       "pollendrift: the folder OUT/none of OUT/none/c.txt does not exist"},
      {"bad-score-picture-name",
       {"--soft", "OUT/s.xyz", photo, "OUT/m.png"},
       noFormat + "OUT/s.xyz"},
  };
  for (const auto& [name, image] : photos) {
    rows.push_back({"photo-" + name, {(inputs / name).string(), "OUT/mask.png"}, kNoDisplay, true});
  }
  for (const std::string name : {"pixel.png", "row.png"}) {
    rows.push_back({"precise-photo-" + name,
                    {"--recipe", "precise", (inputs / name).string(), "OUT/mask.png"},
                    kNoDisplay,
                    true});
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
  if (row.name.find("photo") != std::string::npos) {
    EXPECT_TRUE(cv::imwrite((folder / "p.png").string(), smallPhoto()));
    fs::create_symlink("p.png", folder / "link.png");
  }
  writeBytes(folder / "c.txt",
             "# two good lines, then a bad one\n1 1 left\n2 2 right\n2 2 middle\n");
  writeBytes(folder / "far.txt", "63 47 left\n64 0 right\n");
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
    std::vector<std::string> command = {POLLENDRIFT_EXE};
    command.insert(command.end(), k.args.begin(), k.args.end());
    pollendrift::testing_x::ChildProcess program(command, server.environment(),
                                                 (folder / "stdout.txt").string());
    const std::optional<std::string> window = server.waitForWindow("Pollendrift", 30);
    ASSERT_TRUE(window) << k.name << ": no window";
    ASSERT_EQ(server.xdotool({"windowfocus", *window}).first, 0) << k.name;
    ASSERT_EQ(server.xdotool({"key", "q"}).first, 0) << k.name;
    const std::optional<int> status = program.waitFor(30);
    ASSERT_TRUE(status) << k.name << ": the key did not end the program";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << k.name;
    // The photo and the mask are the last two words, after any options.
    const cv::Mat photo = cv::imread(k.args[k.args.size() - 2], cv::IMREAD_COLOR);
    std::ifstream said(folder / "stdout.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(said), std::istreambuf_iterator<char>()),
              "pollendrift: " + pollendrift::controlsLine() + "\npollendrift: mask written to " +
                  k.args.back() + " (" + std::to_string(photo.cols) + " x " +
                  std::to_string(photo.rows) + ", 0 object pixels)\n")
        << k.name;
    const cv::Mat mask = cv::imread(k.args.back(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(mask.type(), CV_8UC1) << k.name;
    EXPECT_EQ(mask.size(), photo.size()) << k.name;
    EXPECT_EQ(cv::countNonZero(mask), 0) << k.name;
  }
}

TEST(pollendrift, HelpAndVersionSayWhatTheyShouldWithStatusZero) {
  const fs::path folder = freshFolder("help");
  const ProgramRun help = runProgram({"--help"}, folder);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.firstLine,
            std::string("usage: ") + POLLENDRIFT_EXE + " [options] <input image> <output image>");
  // Every option and every control is listed.
  for (const char* option : {"--clicks FILE", "--save-clicks FILE", "--soft FILE", "--recipe NAME",
                             "--help", "--version", "mouse wheel", "drag"}) {
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  }
  EXPECT_NE(help.output.find(pollendrift::controlsHelp()), std::string::npos);
  // --help wins over everything else on the line, also over names that would be refused.
  EXPECT_EQ(runProgram({"a.png", "--help", "b.xyz"}, folder).output, help.output);

  const ProgramRun version = runProgram({"--version"}, folder);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "pollendrift " POLLENDRIFT_VERSION_TEXT "\n");
  EXPECT_TRUE(filesIn(folder).empty());
}

TEST(pollendrift, ScriptedClicksNeedNoDisplayAndWriteMaskScoresAndClicks) {
  // ctest runs the tests offscreen, where the window could not open.
  const fs::path folder = freshFolder("scripted");
  const std::string photo = (folder / "photo.png").string();
  ASSERT_TRUE(cv::imwrite(photo, smallPhoto()));
  const std::string clicks = (folder / "clicks.txt").string();
  writeBytes(clicks, "# cup, then table\n30 20 left\n2 2 right\n63 47 right\n");
  const std::string mask = (folder / "m.png").string(), soft = (folder / "soft.png").string(),
                    saved = (folder / "saved.txt").string();
  const ProgramRun run =
      runProgram({"--clicks", clicks, "--soft", soft, "--save-clicks", saved, photo, mask}, folder);
  ASSERT_EQ(run.status, 0) << run.output;
  const cv::Mat written = cv::imread(mask, cv::IMREAD_UNCHANGED);
  ASSERT_EQ(written.type(), CV_8UC1);
  ASSERT_EQ(written.size(), cv::Size(64, 48));
  const int objectPixels = cv::countNonZero(written);
  EXPECT_GT(objectPixels, 0);
  EXPECT_EQ(written.at<uchar>(20, 30), 255);
  EXPECT_EQ(written.at<uchar>(2, 2), 0);
  EXPECT_EQ(cv::countNonZero((written != 0) & (written != 255)), 0);
  EXPECT_EQ(run.output, "pollendrift: mask written to " + mask + " (64 x 48, " +
                            std::to_string(objectPixels) + " object pixels)\n");
  // The scores agree with the mask: above one half where it is white, up to one half elsewhere.
  const cv::Mat scores = cv::imread(soft, cv::IMREAD_UNCHANGED);
  ASSERT_EQ(scores.type(), CV_8UC1);
  ASSERT_EQ(scores.size(), written.size());
  EXPECT_EQ(cv::countNonZero((written == 255) & (scores < 128)), 0);
  EXPECT_EQ(cv::countNonZero((written == 0) & (scores > 128)), 0);
  EXPECT_EQ(scores.at<uchar>(20, 30), 255);
  EXPECT_EQ(scores.at<uchar>(2, 2), 0);
  std::ifstream savedFile(saved);
  const std::string savedText((std::istreambuf_iterator<char>(savedFile)),
                              std::istreambuf_iterator<char>());
  EXPECT_NE(savedText.find("\n30 20 left\n2 2 right\n63 47 right\n"), std::string::npos)
      << savedText;

  // A JPEG mask: said once that it is not strictly black and white.
  const std::string jpeg = (folder / "m.jpg").string();
  const ProgramRun lossy = runProgram({"--clicks", clicks, photo, jpeg}, folder);
  ASSERT_EQ(lossy.status, 0);
  EXPECT_EQ(lossy.output, "pollendrift: mask written to " + jpeg + " (64 x 48, " +
                              std::to_string(objectPixels) +
                              " object pixels)\npollendrift: " + jpeg +
                              " is a JPEG file, which is not strictly black and white (grey "
                              "values near the edges); a .png name keeps the mask exact\n");
  // At the highest quality the JPEG stays within a few levels of the exact mask.
  cv::Mat difference;
  cv::absdiff(cv::imread(jpeg, cv::IMREAD_GRAYSCALE), written, difference);
  double largest = 0;
  cv::minMaxLoc(difference, nullptr, &largest);
  EXPECT_LE(largest, 8);
}

// A run that gets as far as the window (a write failing at the end, a black mask, photos of
// other formats) needs a display and a key: see test_window_end_to_end.cpp.

}  // namespace
