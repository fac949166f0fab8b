/*
 * Follows an evaluation from its input to its reports: photos are listed and loaded, per-photo
 * results are averaged into one summary per method, and both are written out as CSV rows, table
 * lines and a plot. The results are built by hand, so no segmentation runs. Click-free methods and
 * values that do not apply get special attention, since each report has to leave them blank or
 * draw them differently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "eval/evaluation.hpp"

namespace pollendrift {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the build tree, removed with the fixture.
class TempFolder {
 public:
  // Clears what an interrupted run may have left behind. The name is the only thing that separates
  // two folders, so tests that may run at the same time need different ones.
  explicit TempFolder(const std::string& name)
      : path_(fs::path(POLLENDRIFT_BINARY_DIR) / "test_eval_tmp" / name) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// GoogleTest allows one stdout capture at a time, so calls to this must not be nested.
std::string captured(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  action();
  return testing::internal::GetCapturedStdout();
}

// A result of a method that uses clicks; iou[k] is the score after click k + 1. The fixed m and
// prepSeconds are overwritten by tests that need them absent.
MethodResult clickResult(const std::string& method, const std::string& image,
                         std::vector<double> iou, std::vector<double> seconds) {
  MethodResult r;
  r.method = method;
  r.image = image;
  r.m = 12;
  r.prepSeconds = 0.5;
  r.iou = std::move(iou);
  r.clickSeconds = std::move(seconds);
  return r;
}

// A final newline does not add an empty line, so a message of one line counts as one.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(listDataset, SortedImagesWithTheirMaskPathsAndOneLineForAMissingFolder) {
  TempFolder folder("list");
  fs::create_directories(folder.path() / "images");
  for (const char* name : {"b.jpg", "a.PNG", "notes.txt"}) {
    std::ofstream(folder.path() / "images" / name) << "x";
  }
  const auto photos = listDataset(folder.path().string());
  ASSERT_TRUE(photos);
  ASSERT_EQ(photos->size(), 2u);
  // The name is the file name without its extension, and the mask is looked for as a .png whatever
  // the image's format.
  EXPECT_EQ((*photos)[0].name, "a");
  EXPECT_EQ((*photos)[1].name, "b");
  EXPECT_EQ((*photos)[1].maskPath, (folder.path() / "masks" / "b.png").string());

  // A missing folder gives std::nullopt, which callers can tell apart from an empty list.
  std::optional<std::vector<DatasetPhoto>> missing;
  const std::string out = captured([&] { missing = listDataset((folder.path() / "no").string()); });
  EXPECT_FALSE(missing);
  EXPECT_EQ(out, "listDataset: no folder " + (folder.path() / "no" / "images").string() + "\n");
}

TEST(loadPhoto, UnusablePhotosAreSkippedWithOneLineEach) {
  TempFolder folder("load");
  const fs::path& dir = folder.path();
  const cv::Mat image(8, 10, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::Mat mask(8, 10, CV_8UC1, cv::Scalar(0));
  mask(cv::Rect(2, 2, 4, 4)).setTo(255);
  cv::imwrite((dir / "ok.png").string(), image);
  cv::imwrite((dir / "ok_mask.png").string(), mask);
  cv::imwrite((dir / "small_mask.png").string(), mask(cv::Rect(0, 0, 5, 5)));
  cv::imwrite((dir / "empty_mask.png").string(), cv::Mat::zeros(8, 10, CV_8UC1));
  std::ofstream(dir / "broken.jpg") << "not a jpeg";

  const auto ok = loadPhoto({"ok", (dir / "ok.png").string(), (dir / "ok_mask.png").string()});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->image.type(), CV_8UC3);
  EXPECT_EQ(ok->groundTruth.type(), CV_8UC1);
  EXPECT_EQ(cv::countNonZero(ok->groundTruth != mask), 0);

  // Every case uses the same readable photo, so the reason reported must concern the mask.
  const struct {
    DatasetPhoto photo;
    std::string why;
  } cases[] = {
      {{"nomask", (dir / "ok.png").string(), (dir / "none.png").string()}, "no mask"},
      {{"small", (dir / "ok.png").string(), (dir / "small_mask.png").string()},
       "mask is 5x5 but the image 10x8"},
      {{"empty", (dir / "ok.png").string(), (dir / "empty_mask.png").string()},
       "mask has no object"},
  };
  for (const auto& c : cases) {
    std::optional<PhotoInput> input;
    const std::string out = captured([&] { input = loadPhoto(c.photo); });
    EXPECT_FALSE(input) << c.photo.name;
    const std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 1u) << out;
    EXPECT_EQ(lines[0].rfind("loadPhoto: " + c.photo.name + ": " + c.why, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(", skipped"), std::string::npos);
  }
  // A damaged photo is reported by the driver's reader, in its one line.
  std::optional<PhotoInput> broken;
  const std::string out = captured([&] {
    broken = loadPhoto({"broken", (dir / "broken.jpg").string(), (dir / "ok_mask.png").string()});
  });
  EXPECT_FALSE(broken);
  ASSERT_EQ(linesOf(out).size(), 1u) << out;
  EXPECT_EQ(out.rfind("readPhoto: ", 0), 0u) << out;
}

TEST(summarizeResults, MeansMediansAndPhotosThatNeverReachTheThreshold) {
  const std::vector<MethodResult> results = {
      clickResult("a", "p1", {0.5, 0.86, 0.91}, {1.0, 2.0, 9.0}),
      clickResult("b", "p1", {0.2, 0.2, 0.2}, {0.1, 0.1, 0.1}),
      clickResult("a", "p2", {0.9, 0.8, 0.7}, {3.0, 4.0, 5.0}),
  };
  // Method a needs 2 clicks for 0.85 and 3 for 0.90 on p1, and 1 for both on p2.
  const std::vector<MethodSummary> summaries = summarizeResults(results, 3);
  ASSERT_EQ(summaries.size(), 2u);
  const MethodSummary& a = summaries[0];
  EXPECT_EQ(a.method, "a");
  EXPECT_EQ(a.photos, 2);
  EXPECT_DOUBLE_EQ(a.meanNoc85, (2 + 1) / 2.0);
  EXPECT_DOUBLE_EQ(a.meanNoc90, (3 + 1) / 2.0);
  EXPECT_EQ(a.never90, 0);  // p2 reached 0.90 at its first click, then fell
  // The mean is taken per click over the photos: (0.5 + 0.9) / 2 after the first one.
  EXPECT_DOUBLE_EQ(a.meanIou[0], 0.7);
  // Sorted, the times are 1, 2, 3, 4, 5, 9, so the median is (3 + 4) / 2. Taking the median per
  // photo first and averaging would give 3 instead.
  EXPECT_DOUBLE_EQ(a.medianClickSeconds, 3.5);  // over all six clicks
  const MethodSummary& b = summaries[1];
  EXPECT_DOUBLE_EQ(b.meanNoc90, 3.0);  // never reached: the maximum
  EXPECT_EQ(b.never90, 1);
}

TEST(writeResultsCsv, ExactHeaderOneRowPerResultAndEmptyFieldsForWhatDoesNotApply) {
  TempFolder folder("csv");
  MethodResult oracle;
  oracle.method = "oracle";
  oracle.image = "p1";
  oracle.m = 40;
  // Without clicks there is no number of clicks to report: both noc fields stay empty although
  // 0.95 is above both thresholds.
  oracle.clickFree = true;
  oracle.iou.assign(10, 0.95);
  MethodResult grabcut = clickResult(
      "grabcut", "p,1", {0.25, 0.5, 0.75, 0.8, 0.86, 0.9, 0.9, 0.9, 0.9, 0.95}, {0.2, 0.4});
  // A negative m or prepSeconds marks a value that does not apply and becomes an empty field.
  grabcut.m = -1;
  grabcut.prepSeconds = -1;
  const std::string file = (folder.path() / "r.csv").string();
  ASSERT_TRUE(writeResultsCsv(file, {grabcut, oracle}, 10));
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::string> lines = linesOf(text.str());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "method,image,m,noc85,noc90,iou1,iou3,iou5,iou10,prep_s,click_s");
  // The comma in the image name forces the quotes. 0.86 at click 5 and 0.9 at click 6 give the two
  // counts, and click_s is the median of 0.2 and 0.4.
  EXPECT_EQ(lines[1], "grabcut,\"p,1\",,5,6,0.250000,0.750000,0.860000,0.950000,,0.300000");
  EXPECT_EQ(lines[2], "oracle,p1,40,,,0.950000,0.950000,0.950000,0.950000,,");

  std::string out = captured([&] {
    EXPECT_FALSE(writeResultsCsv((folder.path() / "no" / "r.csv").string(), {oracle}, 10));
  });
  EXPECT_EQ(linesOf(out).size(), 1u);
  EXPECT_EQ(out.rfind("writeResultsCsv: cannot write ", 0), 0u);
}

TEST(resultTableLine, DashesForValuesThatDoNotApplyAndIouBeyondTheLastClick) {
  MethodResult r = clickResult("grabcut", "p1", {0.5, 0.9, 0.95}, {0.25});
  r.m = -1;
  const std::string line = resultTableLine(r, 3);
  std::istringstream in(line);
  std::vector<std::string> cells;
  // Splitting at white space ignores the padding, so column widths can change without breaking
  // this test.
  for (std::string cell; in >> cell;) cells.push_back(cell);
  // With three clicks, the scores after 1 and 3 exist, while those after 5 and 10 become dashes.
  EXPECT_EQ(cells, (std::vector<std::string>{"grabcut", "p1", "-", "0.500", "2", "2", "0.500",
                                             "0.950", "-", "-", "0.2500"}));
  EXPECT_EQ(linesOf(resultTableHeader()).size(), 1u);
  // A long file name is kept whole.
  r.image = std::string(300, 'x');
  // The space after the name shows that it is neither cut nor run into the next cell.
  EXPECT_NE(resultTableLine(r, 3).find(r.image + " "), std::string::npos);
}

TEST(drawIouCurve, CurvesInTheirColoursAndTheCeilingAsALevelNearTheTop) {
  MethodSummary grabcut;
  grabcut.method = "grabcut";
  grabcut.meanIou = {0.2, 0.5, 0.8};
  MethodSummary oracle;
  oracle.method = "oracle";
  oracle.clickFree = true;
  oracle.meanIou = {0.9, 0.9, 0.9};
  const cv::Mat plot = drawIouCurve({grabcut, oracle}, 3, 7);
  ASSERT_EQ(plot.type(), CV_8UC3);
  cv::Mat blue, green;
  // Equal bounds select one exact BGR colour, so blended pixels at the edges of a line do not
  // count.
  cv::inRange(plot, cv::Scalar(200, 120, 30), cv::Scalar(200, 120, 30), blue);
  cv::inRange(plot, cv::Scalar(40, 150, 40), cv::Scalar(40, 150, 40), green);
  EXPECT_GT(cv::countNonZero(blue), 100);
  // The ceiling is the row with most green pixels: a level at 0.9, in the top fifth.
  cv::Mat greenPerRow;
  // Dividing by 255 turns the mask into ones, so each row's sum is its number of green pixels. The
  // result has a single column, which is why only widest.y matters.
  cv::reduce(green / 255, greenPerRow, 1, cv::REDUCE_SUM, CV_32S);
  cv::Point widest;
  cv::minMaxLoc(greenPerRow, nullptr, nullptr, nullptr, &widest);
  // More than half the width in one row means a level line rather than a label or a sloping curve.
  EXPECT_GT(greenPerRow.at<int>(widest.y), plot.cols / 2);
  EXPECT_LT(widest.y, plot.rows / 5);
  // Nothing to draw still gives the empty axes.
  EXPECT_EQ(drawIouCurve({}, 20, 0).size(), plot.size());
}

}  // namespace
}  // namespace pollendrift
