// The driver's road from the bytes of a photo to its superpixels: cv::imdecode with the colour
// flag, then felzenszwalb_segment with the driver's constants and the renumbering. A decoded
// photo is CV_8UC3; its label map has the photo's size and numbers its segments 1..num_ccs in
// raster order of first appearance, which the renumbering leaves as it is.
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include "fuzz/fuzz_support.hpp"
#include "segmentation/felzenszwalb.hpp"
#include "segmentation/label_maps.hpp"

namespace {

using pollendrift::fuzzing::broken;

// Photos above this many pixels are left after decoding: under the sanitizers the segmentation
// of 512 x 512 noise takes about 2.5 s, a quarter of what an input may take in a campaign
// (scripts/fuzz-env holds the decoder to the same size). Large photos are the business of the
// driver's memory check and of the measurements with the normal build.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 18;

void checkLabelMap(const cv::Mat& labels, const cv::Size& size, int num_ccs) {
  if (labels.type() != CV_32S || labels.size() != size) broken("the label map has the wrong shape");
  if (num_ccs < 1 || num_ccs > size.area()) broken("the segment count is out of range");
  int next = 1;  // the number the next new segment must have
  for (int y = 0; y < labels.rows; ++y) {
    const int* row = labels.ptr<int>(y);
    for (int x = 0; x < labels.cols; ++x) {
      if (row[x] < 1 || row[x] > next) broken("segments are not numbered in raster order");
      if (row[x] == next) ++next;
    }
  }
  if (next - 1 != num_ccs) broken("num_ccs is not the number of segments");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pollendrift::fuzzing::silenceStandardOutput();
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  // The segmentation shares its passes out over OpenCV's threads; how the scheduler splits them
  // would change what the sanitizers' allocator hands out, and so the course of a run. OpenCV's
  // TBB backend ignores OPENCV_FOR_THREADS_NUM, so the target says it itself.
  cv::setNumThreads(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const cv::Mat bytes(1, static_cast<int>(size), CV_8U, const_cast<std::uint8_t*>(data));
  // A header beyond OpenCV's pixel limit throws from imdecode (its own check runs outside the
  // decoder's try block); readPhoto catches it in the driver, so the target does too.
  cv::Mat photo;
  try {
    photo = cv::imdecode(bytes, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return 0;
  }
  if (photo.empty()) return 0;
  if (photo.type() != CV_8UC3) broken("imdecode with the colour flag gave another type");
  if (static_cast<std::int64_t>(photo.total()) > kMaxPixels) return 0;

  int num_ccs = -1;
  cv::Mat segmentation = pollendrift::felzenszwalb_segment(photo, 0.4f, 100.0f, 100, &num_ccs);
  checkLabelMap(segmentation, photo.size(), num_ccs);
  if (pollendrift::sortSegmentNumbers(segmentation) != num_ccs) {
    broken("sortSegmentNumbers disagrees with num_ccs");
  }
  return 0;
}
