/*
 * Condenses the results of single photos into one summary per method and writes both as text
 * tables or CSV. Values that do not apply travel as NaN or as a negative number; the averages
 * leave them out, and the output shows "-" in tables and an empty field in CSV. The lists of click
 * counts and thresholds decide the columns everywhere, so headers and rows must walk them in the
 * same order.
 */
#include "eval/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>

#include "eval/click_protocol.hpp"
#include "eval/text_format.hpp"

namespace pollendrift {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A number for a table cell, "-" for a value that does not apply.
std::string cell(double value, const char* pattern) {
  // Negative counts as missing because -1 marks an unmeasured time or a method without
  // superpixels.
  return std::isnan(value) || value < 0 ? std::string("-") : format(pattern, value);
}

// A number for a CSV field, empty for a value that does not apply.
std::string field(double value, const char* pattern) {
  return std::isnan(value) || value < 0 ? std::string() : format(pattern, value);
}

// Quotes only where a comma, quote or line break would split the field, and doubles inner quotes:
// a,"b" becomes "a,""b""".
std::string csvQuoted(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// A ceiling takes no clicks, so a count would mean nothing; NaN keeps it out of the averages.
double noc(const MethodResult& result, double threshold, int maxClicks) {
  if (result.clickFree) return kNaN;
  return numberOfClicks(result.iou, threshold, maxClicks);
}

// Divides by the number of real values: 0.8, NaN and 0.6 give 0.7. With none left the result is
// NaN, not 0, which would look like a measurement.
double mean(const std::vector<double>& values) {
  double sum = 0.0;
  int count = 0;
  for (double v : values) {
    if (std::isnan(v)) continue;
    sum += v;
    ++count;
  }
  return count == 0 ? kNaN : sum / count;
}

}  // namespace

// `k` counts from 1, so click k is at index k - 1. A count outside the recorded clicks gives NaN.
double iouAfterClicks(const MethodResult& result, int k) {
  if (k < 1 || k > static_cast<int>(result.iou.size())) return kNaN;
  return result.iou[k - 1];
}

// Takes its own copy, because nth_element reorders the values.
double median(std::vector<double> values) {
  if (values.empty()) return kNaN;
  const auto middle = static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double upper = values[static_cast<size_t>(middle)];
  if (values.size() % 2 == 1) return upper;
  // nth_element leaves nothing larger before the middle, so the largest value there is the lower
  // neighbour. For 4, 1, 3, 2 the upper is 3, the lower 2 and the median 2.5.
  const double lower = *std::max_element(values.begin(), values.begin() + middle);
  return (lower + upper) / 2.0;
}

const std::vector<int>& reportedClickCounts() {
  static const std::vector<int> counts = {1, 3, 5, 10};
  return counts;
}

// Keep these ascending: the summary takes the last one as the level for `neverReached`.
const std::vector<double>& nocThresholds() {
  static const std::vector<double> thresholds = {0.85, 0.90};
  return thresholds;
}

// Rounds because a product can fall just short of the whole number: 0.29 * 100 is slightly below
// 29, and a plain cast would give 28.
int thresholdPercent(double threshold) { return static_cast<int>(std::lround(threshold * 100)); }

std::vector<MethodSummary> summarizeResults(const std::vector<MethodResult>& results,
                                            int maxClicks) {
  const std::vector<double>& thresholds = nocThresholds();
  std::vector<std::string> order;
  std::map<std::string, std::vector<const MethodResult*>> byMethod;
  for (const MethodResult& result : results) {
    // The map sorts by name, so the order of first appearance is kept apart; the summaries follow
    // it.
    if (byMethod.count(result.method) == 0) order.push_back(result.method);
    byMethod[result.method].push_back(&result);
  }
  std::vector<MethodSummary> summaries;
  for (const std::string& method : order) {
    const std::vector<const MethodResult*>& own = byMethod[method];
    MethodSummary summary;
    summary.method = method;
    summary.photos = static_cast<int>(own.size());
    // Taken from the method's first result, so all results under one name must agree on it.
    summary.clickFree = own.front()->clickFree;
    std::vector<std::vector<double>> nocs(thresholds.size());
    std::vector<double> prep, clickSeconds;
    for (const MethodResult* result : own) {
      for (size_t t = 0; t < thresholds.size(); ++t) {
        nocs[t].push_back(noc(*result, thresholds[t], maxClicks));
      }
      if (result->prepSeconds >= 0) prep.push_back(result->prepSeconds);
      // The clicks of all photos are pooled, so the median is over single clicks, not over photos.
      clickSeconds.insert(clickSeconds.end(), result->clickSeconds.begin(),
                          result->clickSeconds.end());
      // A result without any IoU counts as 0 and so as never reaching the threshold. A best IoU
      // equal to the threshold has reached it.
      const double best =
          result->iou.empty() ? 0.0 : *std::max_element(result->iou.begin(), result->iou.end());
      if (best < thresholds.back()) ++summary.neverReached;
    }
    for (const std::vector<double>& values : nocs) summary.meanNoc.push_back(mean(values));
    summary.meanPrepSeconds = mean(prep);
    summary.medianClickSeconds = median(clickSeconds);
    for (int k = 1; k <= maxClicks; ++k) {
      std::vector<double> iou;
      iou.reserve(own.size());
      // A photo with fewer than k recorded clicks gives NaN here, so the mean covers only the
      // photos that got that far.
      for (const MethodResult* result : own) iou.push_back(iouAfterClicks(*result, k));
      summary.meanIou.push_back(mean(iou));
    }
    summaries.push_back(summary);
  }
  return summaries;
}

// At least 12 wide, and wider when a name is longer, so that no name pushes its row out of line.
int methodColumnWidth(const std::vector<std::string>& methods) {
  size_t width = 12;
  for (const std::string& method : methods) width = std::max(width, method.size());
  return static_cast<int>(width);
}

// Use the same `methodWidth` here and in resultTableLine, and change the column widths in both
// together, or the columns drift apart.
std::string resultTableHeader(int methodWidth) {
  std::string header = format("%-*s %-16s %5s %7s", methodWidth, "method", "image", "m", "prep_s");
  for (double t : nocThresholds()) {
    header += format(" %6s", ("noc" + std::to_string(thresholdPercent(t))).c_str());
  }
  for (int k : reportedClickCounts()) {
    header += format(" %6s", ("iou" + std::to_string(k)).c_str());
  }
  return header + format(" %8s", "click_s");
}

std::string resultTableLine(const MethodResult& result, int maxClicks, int methodWidth) {
  // m goes through cell() as a number, so that -1 prints as "-".
  std::string line =
      format("%-*s %-16s %5s %7s", methodWidth, result.method.c_str(), result.image.c_str(),
             cell(result.m, "%.0f").c_str(), cell(result.prepSeconds, "%.3f").c_str());
  for (double t : nocThresholds()) {
    line += format(" %6s", cell(noc(result, t, maxClicks), "%.0f").c_str());
  }
  for (int k : reportedClickCounts()) {
    line += format(" %6s", cell(iouAfterClicks(result, k), "%.3f").c_str());
  }
  line += format(" %8s", cell(median(result.clickSeconds), "%.4f").c_str());
  return line;
}

void printSummaryTable(std::ostream& out, const std::vector<MethodSummary>& summaries,
                       int maxClicks) {
  const std::vector<double>& thresholds = nocThresholds();
  std::vector<std::string> methods;
  for (const MethodSummary& s : summaries) methods.push_back(s.method);
  const int width = methodColumnWidth(methods);
  out << format("%-*s %6s", width, "method", "photos");
  for (double t : thresholds) {
    out << format(" %7s", ("NoC@" + std::to_string(thresholdPercent(t))).c_str());
  }
  // Heads the count of photos that stayed below the last threshold: "<0.90@20" for 20 clicks.
  out << format(" %9s", format("<%.2f@%d", thresholds.back(), maxClicks).c_str());
  for (int k : reportedClickCounts()) out << format(" %7s", format("IoU@%d", k).c_str());
  out << format(" %9s %8s", "click_s", "prep_s") << "\n";
  for (const MethodSummary& s : summaries) {
    out << format("%-*s %6d", width, s.method.c_str(), s.photos);
    for (size_t t = 0; t < thresholds.size(); ++t) {
      // A summary with fewer values than there are columns prints "-" instead of reading past its
      // end.
      const double value = t < s.meanNoc.size() ? s.meanNoc[t] : kNaN;
      out << format(" %7s", cell(value, "%.2f").c_str());
    }
    out << format(" %9d", s.neverReached);
    for (int k : reportedClickCounts()) {
      const double iou = k <= static_cast<int>(s.meanIou.size()) ? s.meanIou[k - 1] : kNaN;
      out << format(" %7s", cell(iou, "%.3f").c_str());
    }
    out << format(" %9s %8s", cell(s.medianClickSeconds, "%.4f").c_str(),
                  cell(s.meanPrepSeconds, "%.3f").c_str())
        << "\n";
  }
  out.flush();
}

bool writeResultsCsv(const std::string& file, const std::vector<MethodResult>& results,
                     int maxClicks) {
  std::ofstream out(file);
  if (out) {
    out << "method,image,m";
    for (double t : nocThresholds()) out << ",noc" << thresholdPercent(t);
    for (int k : reportedClickCounts()) out << ",iou" << k;
    out << ",prep_s,click_s\n";
    for (const MethodResult& r : results) {
      out << csvQuoted(r.method) << ',' << csvQuoted(r.image) << ',' << field(r.m, "%.0f");
      for (double t : nocThresholds()) out << ',' << field(noc(r, t, maxClicks), "%.0f");
      for (int k : reportedClickCounts()) out << ',' << field(iouAfterClicks(r, k), "%.6f");
      out << ',' << field(r.prepSeconds, "%.6f") << ',' << field(median(r.clickSeconds), "%.6f")
          << '\n';
    }
    // Buffered text can fail to reach the disk as late as the flush, so it comes before the test
    // below, which then catches a failed open and a failed write alike.
    out.flush();
  }
  if (!out) {
    std::cout << "writeResultsCsv: cannot write " << file << std::endl;
    return false;
  }
  return true;
}

}  // namespace pollendrift
