// The evaluation run over a dataset folder: which photos it holds, what each method scored on each
// photo, the summary per method, and the table, CSV and plot that report them.
#pragma once

#include <iosfwd>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

namespace pollendrift {

/// One photo of a dataset folder: DATASET_DIR/images/<name>.<ext> with
/// DATASET_DIR/masks/<name>.png.
struct DatasetPhoto {
  std::string name;
  std::string imagePath;
  std::string maskPath;
};

/// The photos of `datasetDir` (files of DATASET_DIR/images with an image extension), sorted by
/// file name. A folder without an images/ subfolder prints one line
/// ("listDataset: no folder <dir>/images") and gives nothing; a missing mask is found later.
std::optional<std::vector<DatasetPhoto>> listDataset(const std::string& datasetDir);

/// A photo ready for the robot user: CV_8UC3 image and CV_8U ground truth of the same size.
struct PhotoInput {
  cv::Mat image;
  cv::Mat groundTruth;
};

/// Reads the photo with the driver's readPhoto (CV_8UC3) and its mask as grey. A photo that
/// cannot be used prints one line and gives nothing: readPhoto's own line for an unreadable or
/// damaged photo, "loadPhoto: <name>: <why>, skipped" for no mask file, an unreadable mask, a
/// mask of another size or one without object pixels.
std::optional<PhotoInput> loadPhoto(const DatasetPhoto& photo);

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

/// The click counts at which every line and summary reports IoU.
const std::vector<int>& reportedClickCounts();

/// Summary of one method over all its photos.
struct MethodSummary {
  std::string method;
  int photos = 0;
  bool clickFree = false;
  double meanNoc85 = 0.0;
  double meanNoc90 = 0.0;
  int never90 = 0;                  ///< photos whose IoU stays below 0.90 up to maxClicks
  std::vector<double> meanIou;      ///< mean IoU after click 1..maxClicks
  double medianClickSeconds = 0.0;  ///< median over every click of every photo, NaN for none
  double meanPrepSeconds = 0.0;     ///< NaN when not measured
};

/// One summary per method, in the order in which the methods first appear in `results`.
std::vector<MethodSummary> summarizeResults(const std::vector<MethodResult>& results,
                                            int maxClicks);

/// The column titles of the per-photo table, and one line of it.
std::string resultTableHeader();
std::string resultTableLine(const MethodResult& result, int maxClicks);

/// Writes the summary table (one line per method) to `out`.
void printSummaryTable(std::ostream& out, const std::vector<MethodSummary>& summaries,
                       int maxClicks);

/// Writes one CSV row per result under the header
/// "method,image,m,noc85,noc90,iou1,iou3,iou5,iou10,prep_s,click_s"; values that do not apply
/// are empty fields. Returns false (after one line "writeResultsCsv: cannot write <file>") when
/// the file cannot be written.
bool writeResultsCsv(const std::string& file, const std::vector<MethodResult>& results,
                     int maxClicks);

/// The plot of mean IoU against the number of clicks (1..maxClicks) for every method, a click-free
/// ceiling as a dashed level: CV_8UC3 with axes, ticks, a grid and a legend. `photos` goes into
/// the title.
cv::Mat drawIouCurve(const std::vector<MethodSummary>& summaries, int maxClicks, int photos);

}  // namespace pollendrift
