// What each method scored on each photo, the summary per method, and the tables and the CSV file
// that report them.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace pollendrift {

/// What one method achieved on one photo.
struct MethodResult {
  std::string method;
  std::string image;
  int m = -1;                        ///< superpixel count, -1 for a method without superpixels
  double prepSeconds = -1.0;         ///< time before the first click, -1 when not measured
  bool clickFree = false;            ///< a ceiling that needs no click (its one IoU fills iou)
  std::vector<double> iou;           ///< IoU after click 1..maxClicks
  std::vector<double> clickSeconds;  ///< time of each click made
};

/// IoU after k clicks (k from 1), NaN when k exceeds the clicks evaluated.
double iouAfterClicks(const MethodResult& result, int k);

/// Median of `values`, NaN for none.
double median(std::vector<double> values);

/// The click counts at which every line, summary and CSV row reports IoU (1, 3, 5, 10); the
/// columns iou<k> follow this list.
const std::vector<int>& reportedClickCounts();

/// The IoU thresholds of the NoC columns, rising (0.85, 0.90); the columns noc<percent> follow
/// this list, and a summary counts the photos that never reach the last one.
const std::vector<double>& nocThresholds();

/// A threshold in whole percent, as the column names write it: 0.85 gives 85.
int thresholdPercent(double threshold);

/// Summary of one method over all its photos.
struct MethodSummary {
  std::string method;
  int photos = 0;
  bool clickFree = false;
  std::vector<double> meanNoc;  ///< mean NoC at each of nocThresholds()
  int neverReached = 0;         ///< photos whose IoU stays below the last threshold up to maxClicks
  std::vector<double> meanIou;  ///< mean IoU after click 1..maxClicks
  double medianClickSeconds = 0.0;  ///< median over every click of every photo, NaN for none
  double meanPrepSeconds = 0.0;     ///< NaN when not measured
};

/// One summary per method, in the order in which the methods first appear in `results`.
std::vector<MethodSummary> summarizeResults(const std::vector<MethodResult>& results,
                                            int maxClicks);

/// The width of the method column: 12, or the longest of `methods` when that is longer.
int methodColumnWidth(const std::vector<std::string>& methods);

/// The column titles of the per-photo table, and one line of it, with a method column
/// `methodWidth` wide.
std::string resultTableHeader(int methodWidth = 12);
std::string resultTableLine(const MethodResult& result, int maxClicks, int methodWidth = 12);

/// Writes the summary table (one line per method, the method column as wide as the longest name
/// needs) to `out`.
void printSummaryTable(std::ostream& out, const std::vector<MethodSummary>& summaries,
                       int maxClicks);

/// Writes one CSV row per result under the header "method,image,m,noc85,noc90,iou1,iou3,iou5,
/// iou10,prep_s,click_s" (one noc column per threshold and one iou column per reported click
/// count); values that do not apply are empty fields. Returns false (after one line
/// "writeResultsCsv: cannot write <file>") when the file cannot be written.
bool writeResultsCsv(const std::string& file, const std::vector<MethodResult>& results,
                     int maxClicks);

}  // namespace pollendrift
