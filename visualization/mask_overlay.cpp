/*
 * Copies the contour picture into `answer` and reddens the pixels the mask marks. The entry
 * function checks the inputs before touching `answer`, then picks the row loop that matches the
 * mask's element type. Rows are split among threads without locking, since each is written by one
 * stripe only.
 */
#include "visualization/mask_overlay.hpp"

#include "common/parallel_work.hpp"

namespace pollendrift {
namespace {

template <typename T>
void tint(const cv::Mat& contourImage, const cv::Mat& mask, cv::Mat& answer) {
  cv::parallel_for_(
      cv::Range(0, contourImage.rows),
      [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) {
          const cv::Vec3b* in = contourImage.ptr<cv::Vec3b>(r);
          const T* object = mask.ptr<T>(r);
          cv::Vec3b* out = answer.ptr<cv::Vec3b>(r);
          for (int c = 0; c < contourImage.cols; ++c) {
            cv::Vec3b pixel = in[c];
            if (object[c] != 0) {
              // The differences are ints, so they may leave 0..255 before saturating: (60, 120,
              // 180) becomes (0, 20, 255).
              pixel[0] = cv::saturate_cast<uchar>(pixel[0] - 100);
              pixel[1] = cv::saturate_cast<uchar>(pixel[1] - 100);
              pixel[2] = cv::saturate_cast<uchar>(pixel[2] + 150);
            }
            out[c] = pixel;
          }
        }
      },
      stripesFor(contourImage.total()));
}

}  // namespace

bool drawMaskOverlay(const cv::Mat& contourImage, const cv::Mat& mask, cv::Mat& answer) {
  if (contourImage.type() != CV_8UC3 || contourImage.dims != 2 ||
      mask.size() != contourImage.size() || (mask.type() != CV_8UC1 && mask.type() != CV_32SC1)) {
    return false;
  }
  // Dropping a buffer shared with an input makes create allocate a new one; otherwise the drawing
  // would overwrite that input.
  if (answer.data == contourImage.data || answer.data == mask.data) answer = cv::Mat();
  answer.create(contourImage.size(), CV_8UC3);
  if (mask.type() == CV_8UC1) {
    tint<uchar>(contourImage, mask, answer);
  } else {
    tint<int>(contourImage, mask, answer);
  }
  return true;
}

}  // namespace pollendrift
