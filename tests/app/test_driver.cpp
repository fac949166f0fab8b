// Runs the real pollendrift program on bad and good command lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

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

TEST(pollendrift, BadCommandLinesAndFilesGiveOneLineAndStatusOne) {
  // Inputs live outside the folder that is checked for written files.
  const fs::path inputs = freshFolder("inputs");
  const std::string photo = (inputs / "photo.png").string();
  ASSERT_TRUE(cv::imwrite(photo, smallPhoto()));
  const std::string text = (inputs / "notes.png").string();
  writeBytes(text, "these are notes, not pixels\n");
  std::vector<uchar> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", smallPhoto(), jpeg));
  const std::string cut = (inputs / "cut.jpg").string();
  writeBytes(cut, std::string(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
  const std::string header = (inputs / "header.jpg").string();
  writeBytes(header, std::string(jpeg.begin(), jpeg.begin() + 400));
  const std::string missing = (inputs / "missing.jpg").string();
  const std::string exe = POLLENDRIFT_EXE;
  const std::string usage = "usage: " + exe + " <input image> <output image>";

  struct Case {
    std::string name;
    std::vector<std::string> args;  // "OUT" stands for a file in the test's empty folder
    std::string firstLine;
  };
  const fs::path shared = "/work/shared/data/bad/truncated.jpg";
  std::vector<Case> cases = {
      {"no-arguments", {}, usage},
      {"one-argument", {photo}, usage},
      {"three-arguments", {photo, "OUT/m.png", "extra"}, usage},
      {"unknown-extension",
       {photo, "OUT/m.xyz"},
       "checkOutputName: no image format to write a grey mask for the extension of OUT/m.xyz"},
      {"no-extension",
       {photo, "OUT/mask"},
       "checkOutputName: no image format to write a grey mask for the extension of OUT/mask"},
      {"colour-only-format",
       {photo, "OUT/m.ppm"},
       "checkOutputName: no image format to write a grey mask for the extension of OUT/m.ppm"},
      {"missing-folder",
       {photo, "OUT/none/m.png"},
       "checkOutputName: the folder OUT/none of OUT/none/m.png does not exist"},
      {"output-is-a-folder", {photo, "OUT/sub.png"}, "checkOutputName: OUT/sub.png is a folder"},
      {"missing-input",
       {missing, "OUT/m.png"},
       "readPhoto: cannot read " + missing + ": no such file"},
      {"input-is-a-folder",
       {inputs.string(), "OUT/m.png"},
       "readPhoto: cannot read " + inputs.string() + ": it is a folder"},
      {"not-an-image",
       {text, "OUT/m.png"},
       "readPhoto: cannot read " + text + ": not an image, or a damaged one"},
      {"jpeg-cut-in-its-data",
       {cut, "OUT/m.png"},
       "readPhoto: cannot read " + cut + ": the JPEG data is cut short"},
      {"jpeg-cut-in-its-header",
       {header, "OUT/m.png"},
       "readPhoto: cannot read " + header + ": the JPEG data is cut short"},
      // Both names bad: the output is checked first.
      {"bad-output-before-bad-input",
       {missing, "OUT/m.xyz"},
       "checkOutputName: no image format to write a grey mask for the extension of OUT/m.xyz"},
  };
  if (fs::exists(shared)) {
    cases.push_back({"shared-truncated-jpeg",
                     {shared.string(), "OUT/m.png"},
                     "readPhoto: cannot read " + shared.string() + ": the JPEG data is cut short"});
  }
  for (Case& k : cases) {
    const fs::path folder = freshFolder(k.name);
    auto replaceOut = [&](std::string& s) {
      for (size_t at; (at = s.find("OUT")) != std::string::npos;) s.replace(at, 3, folder.string());
    };
    for (std::string& arg : k.args) replaceOut(arg);
    replaceOut(k.firstLine);
    if (k.name == "output-is-a-folder") fs::create_directory(folder / "sub.png");
    const std::vector<fs::path> before = filesIn(folder);

    const ProgramRun run = runProgram(k.args, folder);
    EXPECT_EQ(run.status, 1) << k.name;
    EXPECT_EQ(run.firstLine.rfind(k.firstLine, 0), 0U)
        << k.name << "\n  said: " << run.firstLine << "\n  want: " << k.firstLine;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << k.name;
    EXPECT_EQ(filesIn(folder), before) << k.name << ": something was written";
  }
}

// A run that gets as far as the window (a write failing at the end, a black mask, photos of
// other formats) needs a display and a key: see test_window_end_to_end.cpp.

}  // namespace
