/*
 * Loads dataset photos with their masks, and turns the scores of methods on photos into averages,
 * text tables, a CSV file and a plot. summarizeResults groups the raw results by method;
 * printSummaryTable and drawIouCurve work from its output, while the per-photo lines and the CSV
 * read the raw results. NaN runs through all of this as the mark for a value that does not apply:
 * iouAfterClicks, noc, mean and median produce it, mean skips it, and the printing helpers and the
 * plot leave it out.
 */
#include "eval/evaluation.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>

#include "app/photo_files.hpp"
#include "eval/click_protocol.hpp"

namespace pollendrift {
namespace {

namespace fs = std::filesystem;

// Test for this with std::isnan, since NaN compares unequal even to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Going through unsigned char keeps bytes above 127 in a file name from reaching std::tolower as
// negative values, which is undefined.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// extension() includes the leading dot, so the entries do too: "A.JPG" gives ".JPG", then ".jpg",
// which is found. A name without an extension gives an empty string and is refused.
bool isImageFile(const fs::path& path) {
  static const std::set<std::string> extensions = {".jpg",  ".jpeg", ".png", ".bmp", ".tif",
                                                   ".tiff", ".ppm",  ".pgm", ".webp"};
  return extensions.count(lowerCase(path.extension().string())) > 0;
}

// printf-style formatting into a string of whatever length it takes, for the fixed-width tables.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
  // The first call writes nothing and just measures. Its length leaves out the terminating zero,
  // hence one extra byte for the second call and the resize that cuts it off again. Arguments go
  // through C varargs, so strings must be passed as c_str().
  const int length = std::snprintf(nullptr, 0, pattern, args...);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), pattern, args...);
  text.resize(static_cast<size_t>(length));
  return text;
}

// A number for a table cell, "-" for a value that does not apply.
std::string cell(double value, const char* pattern) {
  // The negative test catches the -1 defaults of m and prepSeconds; NaN needs its own test because
  // NaN < 0 is false. Zero is printed as a number.
  return std::isnan(value) || value < 0 ? std::string("-") : format(pattern, value);
}

// A number for a CSV field, empty for a value that does not apply.
std::string field(double value, const char* pattern) {
  return std::isnan(value) || value < 0 ? std::string() : format(pattern, value);
}

// Quotes a field when it holds a comma, a quote or a newline, and doubles inner quotes: a"b
// becomes "a""b".
std::string csvQuoted(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// NaN keeps click-free methods out of the mean. A photo that misses the threshold counts as
// maxClicks, so the value alone does not tell a late success from a failure.
double noc(const MethodResult& result, double threshold, int maxClicks) {
  if (result.clickFree) return kNaN;
  return numberOfClicks(result.iou, threshold, maxClicks);
}

// Divides by the number of values that are not NaN: {2, NaN, 4} gives 3. With none left the result
// is NaN, not a division by zero.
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

// An images/ folder without image files gives an empty list, not an empty optional, so callers
// must check for both. Subfolders are not searched.
std::optional<std::vector<DatasetPhoto>> listDataset(const std::string& datasetDir) {
  const fs::path images = fs::path(datasetDir) / "images";
  std::error_code error;
  if (!fs::is_directory(images, error)) {
    std::cout << "listDataset: no folder " << images.string() << std::endl;
    return std::nullopt;
  }
  std::vector<DatasetPhoto> photos;
  for (const fs::directory_entry& entry : fs::directory_iterator(images, error)) {
    if (!entry.is_regular_file(error) || !isImageFile(entry.path())) continue;
    // The stem names both the photo and its mask, so x.jpg and x.png in the same folder share one
    // name and one mask path.
    const std::string name = entry.path().stem().string();
    photos.push_back(
        {name, entry.path().string(), (fs::path(datasetDir) / "masks" / (name + ".png")).string()});
  }
  // All paths share the folder prefix, so comparing them whole orders by file name. The comparison
  // is case-sensitive: "B.jpg" comes before "a.jpg".
  std::sort(photos.begin(), photos.end(),
            [](const DatasetPhoto& a, const DatasetPhoto& b) { return a.imagePath < b.imagePath; });
  return photos;
}

std::optional<PhotoInput> loadPhoto(const DatasetPhoto& photo) {
  auto skip = [&photo](const std::string& why) -> std::optional<PhotoInput> {
    std::cout << "loadPhoto: " << photo.name << ": " << why << ", skipped" << std::endl;
    return std::nullopt;
  };
  std::error_code error;
  if (!fs::is_regular_file(photo.maskPath, error)) return skip("no mask " + photo.maskPath);
  PhotoInput input;
  // The driver's own reader, so that the evaluation sees the photo as the program would; it
  // names the file and the fault in its one line.
  input.image = readPhoto(photo.imagePath);
  if (input.image.empty()) return std::nullopt;
  // Grey reading gives one 8-bit channel whatever the file holds, as the comparison with
  // kObjectValue and the robot user's CV_8U ground truth require.
  input.groundTruth = cv::imread(photo.maskPath, cv::IMREAD_GRAYSCALE);
  if (input.groundTruth.empty()) return skip("cannot read mask " + photo.maskPath);
  if (input.groundTruth.size() != input.image.size()) {
    return skip(format("mask is %dx%d but the image %dx%d", input.groundTruth.cols,
                       input.groundTruth.rows, input.image.cols, input.image.rows));
  }
  // The comparison yields a matrix of 255 and 0, whose non-zero count is the number of object
  // pixels. Other grey values do not count as object.
  if (cv::countNonZero(input.groundTruth == kObjectValue) == 0) return skip("mask has no object");
  return input;
}

// Click k sits at index k - 1: with five values, k = 5 reads iou[4] and k = 10 gives NaN. Callers
// can therefore ask for any reported count, however few clicks were run.
double iouAfterClicks(const MethodResult& result, int k) {
  if (k < 1 || k > static_cast<int>(result.iou.size())) return kNaN;
  return result.iou[k - 1];
}

// Takes a copy because nth_element reorders it. Afterwards nothing before the middle is larger
// than it, so for an even count the lower middle value is the maximum of the front half: {4, 1, 3,
// 2} has upper 3 and lower 2, giving 2.5. The values must not contain NaN, which would break the
// ordering.
double median(std::vector<double> values) {
  if (values.empty()) return kNaN;
  const auto middle = static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double upper = values[static_cast<size_t>(middle)];
  if (values.size() % 2 == 1) return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + middle);
  return (lower + upper) / 2.0;
}

// The titles iou1 to iou10 in resultTableHeader and writeResultsCsv are written out by hand, so a
// change here must be made there too. printSummaryTable builds its titles from this list.
const std::vector<int>& reportedClickCounts() {
  static const std::vector<int> counts = {1, 3, 5, 10};
  return counts;
}

std::vector<MethodSummary> summarizeResults(const std::vector<MethodResult>& results,
                                            int maxClicks) {
  // The map sorts by name, so a separate list records the order of first appearance. The groups
  // hold pointers into results, which stays unchanged during the call.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const MethodResult*>> byMethod;
  for (const MethodResult& result : results) {
    if (byMethod.count(result.method) == 0) order.push_back(result.method);
    byMethod[result.method].push_back(&result);
  }
  std::vector<MethodSummary> summaries;
  for (const std::string& method : order) {
    const std::vector<const MethodResult*>& own = byMethod[method];
    MethodSummary summary;
    summary.method = method;
    summary.photos = static_cast<int>(own.size());
    // A group exists once a result has been added, so front() has an element. Its flag stands for
    // the whole method.
    summary.clickFree = own.front()->clickFree;
    std::vector<double> noc85, noc90, prep, clickSeconds;
    for (const MethodResult* result : own) {
      noc85.push_back(noc(*result, 0.85, maxClicks));
      noc90.push_back(noc(*result, 0.90, maxClicks));
      // mean skips NaN but not negative values, so an unmeasured -1 has to be dropped here or it
      // would pull the average down.
      if (result->prepSeconds >= 0) prep.push_back(result->prepSeconds);
      // Clicks of all photos go into one pool, so a photo with more clicks weighs more in the
      // median.
      clickSeconds.insert(clickSeconds.end(), result->clickSeconds.begin(),
                          result->clickSeconds.end());
      // An empty range has no maximum to dereference; a result without any IoU counts as 0 and so
      // as never reaching 0.90.
      const double best =
          result->iou.empty() ? 0.0 : *std::max_element(result->iou.begin(), result->iou.end());
      if (best < 0.90) ++summary.never90;
    }
    summary.meanNoc85 = mean(noc85);
    summary.meanNoc90 = mean(noc90);
    summary.meanPrepSeconds = mean(prep);
    summary.medianClickSeconds = median(clickSeconds);
    // Leaves exactly one entry per click count, so meanIou[k - 1] belongs to click k. A photo with
    // fewer values gives NaN there and drops out of that mean.
    for (int k = 1; k <= maxClicks; ++k) {
      std::vector<double> iou;
      iou.reserve(own.size());
      for (const MethodResult* result : own) iou.push_back(iouAfterClicks(*result, k));
      summary.meanIou.push_back(mean(iou));
    }
    summaries.push_back(summary);
  }
  return summaries;
}

// The column widths must match those in resultTableLine. They are minimum widths: a longer name is
// not cut but pushes the rest of its line to the right.
std::string resultTableHeader() {
  return format("%-12s %-16s %5s %7s %6s %6s %6s %6s %6s %6s %8s", "method", "image", "m", "prep_s",
                "noc85", "noc90", "iou1", "iou3", "iou5", "iou10", "click_s");
}

// Numbers become text first and are padded afterwards, so that "-" lines up with them. The
// temporary strings behind c_str() live until the end of the full expression, long enough for
// format to copy them.
std::string resultTableLine(const MethodResult& result, int maxClicks) {
  std::string line =
      format("%-12s %-16s %5s %7s %6s %6s", result.method.c_str(), result.image.c_str(),
             cell(result.m, "%.0f").c_str(), cell(result.prepSeconds, "%.3f").c_str(),
             cell(noc(result, 0.85, maxClicks), "%.0f").c_str(),
             cell(noc(result, 0.90, maxClicks), "%.0f").c_str());
  for (int k : reportedClickCounts()) {
    line += format(" %6s", cell(iouAfterClicks(result, k), "%.3f").c_str());
  }
  line += format(" %8s", cell(median(result.clickSeconds), "%.4f").c_str());
  return line;
}

void printSummaryTable(std::ostream& out, const std::vector<MethodSummary>& summaries,
                       int maxClicks) {
  // The inner call builds a title that depends on the run: 20 clicks give "<0.90@20", eight
  // characters in a column of nine.
  out << format("%-12s %6s %7s %7s %9s", "method", "photos", "NoC@85", "NoC@90",
                format("<0.90@%d", maxClicks).c_str());
  for (int k : reportedClickCounts()) out << format(" %7s", format("IoU@%d", k).c_str());
  out << format(" %9s %8s", "click_s", "prep_s") << "\n";
  for (const MethodSummary& s : summaries) {
    out << format("%-12s %6d %7s %7s %9d", s.method.c_str(), s.photos,
                  cell(s.meanNoc85, "%.2f").c_str(), cell(s.meanNoc90, "%.2f").c_str(), s.never90);
    for (int k : reportedClickCounts()) {
      // meanIou ends at maxClicks, so a run of five clicks shows "-" under IoU@10 instead of
      // reading past the end.
      const double iou = k <= static_cast<int>(s.meanIou.size()) ? s.meanIou[k - 1] : kNaN;
      out << format(" %7s", cell(iou, "%.3f").c_str());
    }
    out << format(" %9s %8s", cell(s.medianClickSeconds, "%.4f").c_str(),
                  cell(s.meanPrepSeconds, "%.3f").c_str())
        << "\n";
  }
  out.flush();
}

// Opening the stream empties an existing file at once, before any row is written.
bool writeResultsCsv(const std::string& file, const std::vector<MethodResult>& results,
                     int maxClicks) {
  std::ofstream out(file);
  if (out) {
    out << "method,image,m,noc85,noc90,iou1,iou3,iou5,iou10,prep_s,click_s\n";
    for (const MethodResult& r : results) {
      out << csvQuoted(r.method) << ',' << csvQuoted(r.image) << ',' << field(r.m, "%.0f") << ','
          << field(noc(r, 0.85, maxClicks), "%.0f") << ','
          << field(noc(r, 0.90, maxClicks), "%.0f");
      // The comma is written even when the field is empty, which keeps every row at the header's
      // eleven columns.
      for (int k : reportedClickCounts()) out << ',' << field(iouAfterClicks(r, k), "%.6f");
      out << ',' << field(r.prepSeconds, "%.6f") << ',' << field(median(r.clickSeconds), "%.6f")
          << '\n';
    }
    // Forces buffered rows out now, so that a full disk shows in the stream state tested below.
    // Left to the destructor, that error would go unnoticed.
    out.flush();
  }
  if (!out) {
    std::cout << "writeResultsCsv: cannot write " << file << std::endl;
    return false;
  }
  return true;
}

// Paints from back to front, since later drawing covers earlier: grid, frame and titles, curves,
// then the legend. The margins leave a plot area of 780 by 460 pixels.
cv::Mat drawIouCurve(const std::vector<MethodSummary>& summaries, int maxClicks, int photos) {
  const int width = 900, height = 600;
  const int left = 90, right = 30, top = 60, bottom = 80;
  const int plotWidth = width - left - right, plotHeight = height - top - bottom;
  // Keeps the axis at one click or more when maxClicks is zero or negative.
  const int clicks = std::max(maxClicks, 1);
  const cv::Scalar black(0, 0, 0), grey(215, 215, 215);
  const int font = cv::FONT_HERSHEY_SIMPLEX;
  cv::Mat canvas(height, width, CV_8UC3, cv::Scalar(255, 255, 255));

  // Click 1 lies on the left edge and the last click on the right: with 20 clicks, k = 1 gives x =
  // 90 and k = 20 gives 870. A single click would mean 0 / 0, so it is placed in the middle, at
  // 480.
  auto xOf = [&](double k) {
    const double span = clicks > 1 ? clicks - 1 : 1;
    const double offset = clicks > 1 ? k - 1 : 0.5;
    return cvRound(left + offset / span * plotWidth);
  };
  // Image rows grow downwards, so the scale is turned over: IoU 1 is at y = 60, 0.5 at 290 and 0
  // at 520. clamp does not remove NaN, so callers must test for it first.
  auto yOf = [&](double iou) {
    return cvRound(top + (1.0 - std::clamp(iou, 0.0, 1.0)) * plotHeight);
  };
  // putText wants the lower left corner of the text, so the centre is moved left by half the width
  // and down by half the height.
  auto centredText = [&](const std::string& text, cv::Point centre, double scale) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, font, scale, 1, &baseline);
    cv::putText(canvas, text, cv::Point(centre.x - size.width / 2, centre.y + size.height / 2),
                font, scale, black, 1, cv::LINE_AA);
  };

  // Grid and ticks: IoU in tenths, clicks in steps that keep the labels apart.
  for (int i = 0; i <= 10; ++i) {
    const int y = yOf(i / 10.0);
    cv::line(canvas, {left, y}, {left + plotWidth, y}, grey, 1);
    cv::line(canvas, {left - 6, y}, {left, y}, black, 1);
    int baseline = 0;
    const std::string label = format("%.1f", i / 10.0);
    const cv::Size size = cv::getTextSize(label, font, 0.5, 1, &baseline);
    // Right-aligned: the label ends 10 pixels left of the axis, clear of the 6-pixel tick.
    cv::putText(canvas, label, {left - 10 - size.width, y + size.height / 2}, font, 0.5, black, 1,
                cv::LINE_AA);
  }
  // Division rounded up, which allows at most 20 labels: 20 clicks give step 1, 21 give step 2 and
  // 50 give step 3.
  const int step = std::max(1, (clicks + 19) / 20);
  for (int k = 1; k <= clicks; k += step) {
    const int x = xOf(k);
    cv::line(canvas, {x, top}, {x, top + plotHeight}, grey, 1);
    cv::line(canvas, {x, top + plotHeight}, {x, top + plotHeight + 6}, black, 1);
    centredText(std::to_string(k), {x, top + plotHeight + 20}, 0.5);
  }
  // Drawn after the grid, whose grey lines would otherwise cover the border.
  cv::rectangle(canvas, cv::Rect(left, top, plotWidth, plotHeight), black, 1);
  centredText("number of clicks", {left + plotWidth / 2, height - 25}, 0.6);
  centredText(format("Mean IoU against clicks (%d photos)", photos), {width / 2, 28}, 0.7);
  {
    // The y-axis title is drawn upright on its own strip, then turned.
    cv::Mat strip(30, 200, CV_8UC3, cv::Scalar(255, 255, 255));
    int baseline = 0;
    const cv::Size size = cv::getTextSize("mean IoU", font, 0.6, 1, &baseline);
    cv::putText(strip, "mean IoU", {(strip.cols - size.width) / 2, 22}, font, 0.6, black, 1,
                cv::LINE_AA);
    cv::Mat turned;
    cv::rotate(strip, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    // The rectangle is a view into the canvas, so copyTo writes the canvas pixels. Its size must
    // equal that of the turned strip, 30 by 200; otherwise copyTo would allocate a new matrix and
    // the canvas would stay unchanged.
    turned.copyTo(
        canvas(cv::Rect(8, top + plotHeight / 2 - turned.rows / 2, turned.cols, turned.rows)));
  }

  // Each method keeps its colour from plot to plot; unknown ones take the spare colours.
  const std::map<std::string, cv::Scalar> methodColours = {
      {"pollendrift", {40, 40, 220}}, {"grabcut", {200, 120, 30}}, {"oracle", {40, 150, 40}}};
  // Colours are in OpenCV's order of blue, green, red, so {40, 40, 220} above is a red. After
  // three unknown methods the spare colours start again.
  const std::vector<cv::Scalar> spareColours = {{160, 60, 160}, {20, 140, 200}, {90, 90, 90}};
  size_t spare = 0;
  struct LegendEntry {
    std::string text;
    cv::Scalar colour;
    bool dashed;
  };
  std::vector<LegendEntry> legend;
  for (size_t i = 0; i < summaries.size(); ++i) {
    const MethodSummary& s = summaries[i];
    const auto known = methodColours.find(s.method);
    const cv::Scalar colour =
        known != methodColours.end() ? known->second : spareColours[spare++ % spareColours.size()];
    if (s.clickFree) {
      // A ceiling needs no click: a dashed level across the whole plot.
      const double level = s.meanIou.empty() ? kNaN : s.meanIou.front();
      // Without a level there is neither a line nor a legend row.
      if (std::isnan(level)) continue;
      const int y = yOf(level);
      // Dashes of 8 pixels with gaps of 6; std::min cuts the last one at the right edge.
      for (int x = left; x < left + plotWidth; x += 14) {
        cv::line(canvas, {x, y}, {std::min(x + 8, left + plotWidth), y}, colour, 2, cv::LINE_AA);
      }
      legend.push_back({format("%s (%.3f)", s.method.c_str(), level), colour, true});
      continue;
    }
    std::vector<cv::Point> points;
    for (int k = 1; k <= std::min<int>(clicks, static_cast<int>(s.meanIou.size())); ++k) {
      // Points without a value are left out, and the polyline then joins their neighbours
      // directly.
      if (!std::isnan(s.meanIou[k - 1])) points.emplace_back(xOf(k), yOf(s.meanIou[k - 1]));
    }
    // A single point makes no line, but the circle below still shows it.
    if (points.size() > 1) cv::polylines(canvas, points, false, colour, 2, cv::LINE_AA);
    for (const cv::Point& p : points) cv::circle(canvas, p, 3, colour, cv::FILLED, cv::LINE_AA);
    legend.push_back({s.method, colour, false});
  }

  // Legend in the lower right, where rising curves leave room.
  if (!legend.empty()) {
    const int rowHeight = 24, boxWidth = 230;
    const int boxHeight = rowHeight * static_cast<int>(legend.size()) + 12;
    // The box grows upwards with the number of rows, 84 pixels high for three, and stays 12 pixels
    // from the right and bottom of the plot. Its white fill hides any curve beneath it.
    const cv::Rect box(left + plotWidth - boxWidth - 12, top + plotHeight - boxHeight - 12,
                       boxWidth, boxHeight);
    cv::rectangle(canvas, box, cv::Scalar(255, 255, 255), cv::FILLED);
    cv::rectangle(canvas, box, black, 1);
    for (size_t i = 0; i < legend.size(); ++i) {
      const int y = box.y + 18 + rowHeight * static_cast<int>(i);
      const int x = box.x + 10;
      // Both kinds of sample span 32 pixels, the dashed one as two strokes of 12 with a gap of 8,
      // so the names line up at x + 42.
      if (legend[i].dashed) {
        cv::line(canvas, {x, y}, {x + 12, y}, legend[i].colour, 2, cv::LINE_AA);
        cv::line(canvas, {x + 20, y}, {x + 32, y}, legend[i].colour, 2, cv::LINE_AA);
      } else {
        cv::line(canvas, {x, y}, {x + 32, y}, legend[i].colour, 2, cv::LINE_AA);
        cv::circle(canvas, {x + 16, y}, 3, legend[i].colour, cv::FILLED, cv::LINE_AA);
      }
      cv::putText(canvas, legend[i].text, {x + 42, y + 5}, font, 0.55, black, 1, cv::LINE_AA);
    }
  }
  return canvas;
}

}  // namespace pollendrift
