/*
 * Checks how evaluation results become summaries, console tables and a CSV. Results are built by
 * hand with scores chosen so that means, medians and click counts can be worked out on paper.
 * Tables are split at whitespace before comparison, which leaves the padding free, while the CSV
 * is compared character by character. The failure tests also look at what remains on disk after a
 * write that did not succeed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "eval/report.hpp"
#include "support/captured_output.hpp"
#include "support/full_disk.hpp"

namespace pollendrift {
namespace {

namespace fs = std::filesystem;

using testing_support::captured;
using testing_support::linesOf;
using testing_support::TempFolder;

// Builds a result whose score at index i belongs to click i + 1. The list of times may be shorter
// than the list of scores, as some tests use it.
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

TEST(summarizeResults, MeansMediansAndPhotosThatNeverReachTheThreshold) {
  const std::vector<MethodResult> results = {
      clickResult("a", "p1", {0.5, 0.86, 0.91}, {1.0, 2.0, 9.0}),
      clickResult("b", "p1", {0.2, 0.2, 0.2}, {0.1, 0.1, 0.1}),
      clickResult("a", "p2", {0.9, 0.8, 0.7}, {3.0, 4.0, 5.0}),
  };
  const std::vector<MethodSummary> summaries = summarizeResults(results, 3);
  // Summaries follow the first appearance of each method, so the second result of "a" joins the
  // first summary although "b" stands between.
  ASSERT_EQ(summaries.size(), 2u);
  const MethodSummary& a = summaries[0];
  EXPECT_EQ(a.method, "a");
  EXPECT_EQ(a.photos, 2);
  ASSERT_EQ(a.meanNoc.size(), 2u);  // at 0.85 and 0.90
  // Photo p1 reaches 0.85 at click 2 with 0.86, and p2 at click 1.
  EXPECT_DOUBLE_EQ(a.meanNoc[0], (2 + 1) / 2.0);
  // The 0.9 of p2 counts as reached, so the threshold is inclusive.
  EXPECT_DOUBLE_EQ(a.meanNoc[1], (3 + 1) / 2.0);
  EXPECT_EQ(a.neverReached, 0);  // p2 reached 0.90 at its first click, then fell
  EXPECT_DOUBLE_EQ(a.meanIou[0], 0.7);
  // Sorted, the times are 1, 2, 3, 4, 5, 9, and the middle two average 3.5. Averaging each photo's
  // median would give 3 instead.
  EXPECT_DOUBLE_EQ(a.medianClickSeconds, 3.5);  // over all six clicks
  const MethodSummary& b = summaries[1];
  // A count of 3 could also mean success at the last click, which is why misses are counted
  // separately.
  EXPECT_DOUBLE_EQ(b.meanNoc[1], 3.0);  // never reached: the maximum
  EXPECT_EQ(b.neverReached, 1);
}

TEST(printSummaryTable, ColumnsForEveryThresholdAndReportedClickCount) {
  const std::vector<MethodResult> results = {clickResult(
      "a", "p1", {0.5, 0.86, 0.91, 0.92, 0.93, 0.94, 0.95, 0.96, 0.97, 0.98}, {1.0, 2.0})};
  std::ostringstream out;
  printSummaryTable(out, summarizeResults(results, 10), 10);
  const std::vector<std::string> lines = linesOf(out.str());
  ASSERT_EQ(lines.size(), 2u);
  std::vector<std::vector<std::string>> cells(2);
  for (size_t i = 0; i < 2; ++i) {
    std::istringstream in(lines[i]);
    for (std::string cell; in >> cell;) cells[i].push_back(cell);
  }
  EXPECT_EQ(cells[0],
            (std::vector<std::string>{"method", "photos", "NoC@85", "NoC@90", "<0.90@10", "IoU@1",
                                      "IoU@3", "IoU@5", "IoU@10", "click_s", "prep_s"}));
  // The thresholds are first met by 0.86 at click 2 and 0.91 at click 3; the click time is the
  // median of 1 and 2.
  EXPECT_EQ(cells[1], (std::vector<std::string>{"a", "1", "2.00", "3.00", "0", "0.500", "0.910",
                                                "0.930", "0.980", "1.5000", "0.500"}));
}

TEST(writeResultsCsv, ExactHeaderOneRowPerResultAndEmptyFieldsForWhatDoesNotApply) {
  TempFolder folder("csv");
  MethodResult oracle;
  oracle.method = "oracle";
  oracle.image = "p1";
  oracle.m = 40;
  oracle.clickFree = true;
  oracle.iou.assign(10, 0.95);
  MethodResult grabcut = clickResult(
      "grabcut", "p,1", {0.25, 0.5, 0.75, 0.8, 0.86, 0.9, 0.9, 0.9, 0.9, 0.95}, {0.2, 0.4});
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
  // The comma in the image name forces quotes, both -1 values become empty fields, and the click
  // time is the median of 0.2 and 0.4.
  EXPECT_EQ(lines[1], "grabcut,\"p,1\",,5,6,0.250000,0.750000,0.860000,0.950000,,0.300000");
  // The click counts stay empty although 0.95 passes both thresholds, because the method takes no
  // clicks.
  EXPECT_EQ(lines[2], "oracle,p1,40,,,0.950000,0.950000,0.950000,0.950000,,");

  std::string out = captured([&] {
    EXPECT_FALSE(writeResultsCsv((folder.path() / "no" / "r.csv").string(), {oracle}, 10));
  });
  EXPECT_EQ(linesOf(out).size(), 1u);
  EXPECT_EQ(out.rfind("writeResultsCsv: cannot write ", 0), 0u);
}

TEST(writeResultsCsv, AFailedWriteKeepsTheOldResultsAndLeavesNoTemporaryFile) {
  MethodResult r = clickResult("grabcut", "p1", std::vector<double>(20, 0.5), {0.25});
  const std::vector<MethodResult> results(40, r);  // some kilobytes of rows
  for (const bool fullDisk : {true, false}) {
    SCOPED_TRACE(fullDisk ? "full disk" : "a folder where the file should go");
    TempFolder folder(fullDisk ? "csv-full" : "csv-folder");
    const fs::path file = folder.path() / "r.csv";
    if (fullDisk) {
      std::ofstream(file) << "the old results\n";
    } else {
      // A folder occupying the target name makes the write fail even with room on the disk.
      fs::create_directory(file);
    }
    std::string out = captured([&] {
      // The full disk is simulated only while this object lives, so reading back afterwards is
      // unaffected. In the folder case the optional stays empty.
      std::optional<testing_support::FullDisk> full;
      if (fullDisk) full.emplace(1024);
      EXPECT_FALSE(writeResultsCsv(file.string(), results, 20));
    });
    EXPECT_EQ(out, "writeResultsCsv: cannot write " + file.string() + "\n");
    // The target is the one entry allowed; a temporary file left behind would make two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    if (fullDisk) {
      std::ifstream in(file);
      std::stringstream text;
      text << in.rdbuf();
      // The old text must survive whole, so a failed write may not have truncated or partly
      // replaced it.
      EXPECT_EQ(text.str(), "the old results\n");
    } else {
      EXPECT_TRUE(fs::is_empty(file));
    }
  }
}

TEST(resultTableLine, DashesForValuesThatDoNotApplyAndIouBeyondTheLastClick) {
  MethodResult r = clickResult("grabcut", "p1", {0.5, 0.9, 0.95}, {0.25});
  r.m = -1;
  const std::string line = resultTableLine(r, 3);
  std::istringstream in(line);
  std::vector<std::string> cells;
  for (std::string cell; in >> cell;) cells.push_back(cell);
  // Three clicks leave nothing to show for IoU at 5 and 10. Both thresholds are met at click 2, by
  // 0.9.
  EXPECT_EQ(cells, (std::vector<std::string>{"grabcut", "p1", "-", "0.500", "2", "2", "0.500",
                                             "0.950", "-", "-", "0.2500"}));
  std::istringstream header(resultTableHeader());
  std::vector<std::string> titles;
  for (std::string title; header >> title;) titles.push_back(title);
  EXPECT_EQ(titles, (std::vector<std::string>{"method", "image", "m", "prep_s", "noc85", "noc90",
                                              "iou1", "iou3", "iou5", "iou10", "click_s"}));
  // A method name longer than the usual column widens the column of every line alike.
  EXPECT_EQ(methodColumnWidth({"oracle", "grabcut"}), 12);
  const int width = methodColumnWidth({"grabcut", "pollendrift-precise"});
  // The longer name has 19 characters and sets the width; shorter names fall back to 12, as above.
  EXPECT_EQ(width, 19);
  EXPECT_EQ(resultTableHeader(width).find(" image"), 19u);
  EXPECT_EQ(resultTableLine(r, 3, width).find(" p1"), 19u);
  EXPECT_EQ(resultTableHeader().find(" image"), 12u);
  // A long file name is kept whole.
  r.image = std::string(300, 'x');
  // The space after the name shows that even an overlong name stays separated from the next
  // column.
  EXPECT_NE(resultTableLine(r, 3).find(r.image + " "), std::string::npos);
}

}  // namespace
}  // namespace pollendrift
