// The classic road stays what it was before recipes existed: masks and window pictures after ten
// clicks on the bundled photo, held as counts and hashes recorded on that road.
#include <gtest/gtest.h>

#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/interactive_segmentation.hpp"
#include "app/preparation.hpp"

namespace pollendrift {
namespace {

// The expected state after one click: the number of non-zero mask pixels, a hash of their
// positions and a hash of the overlay's bytes.
struct Recorded {
  long long objectPixels, maskHash, overlayHash;
};

// The ten clicks go to one record without a reset, so row k of the table describes the state after
// clicks 1 to k + 1. A difference that appears at one click can therefore carry on into the later
// rows.
TEST(classicRecipe, MasksAndOverlaysAsRecordedBeforeRecipes) {
  const cv::Mat photo = cv::imread(POLLENDRIFT_SOURCE_DIR "/data/coffee.png", cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  const Preparation run = preparePhoto(photo);
  std::unique_ptr<ImIntSeg> record = makeImIntSeg(run);
  // The clicks of scripts/make-screenshot: (column, row, button).
  const int clicks[][3] = {{290, 150, 1}, {200, 130, 1}, {250, 250, 1}, {440, 250, 1},
                           {540, 100, 2}, {60, 380, 2},  {560, 360, 2}, {40, 60, 2},
                           {320, 10, 2},  {30, 200, 2}};
  // The first four rows, after left clicks, are identical; the recorded state first changes with
  // the fifth click, a right one.
  const Recorded recorded[] = {
      {240000, 975243975LL, 946063086LL}, {240000, 975243975LL, 946063086LL},
      {240000, 975243975LL, 946063086LL}, {240000, 975243975LL, 946063086LL},
      {195969, 185701260LL, 842214322LL}, {171739, 508568477LL, 409803376LL},
      {168446, 597832101LL, 817611875LL}, {149601, 282944207LL, 767660124LL},
      {129060, 876725660LL, 317027052LL}, {114792, 928191401LL, 799581674LL},
  };
  for (int k = 0; k < 10; ++k) {
    const int* click = clicks[k];
    ASSERT_TRUE(applyClick(*record, click[2] == 1 ? cv::EVENT_LBUTTONDOWN : cv::EVENT_RBUTTONDOWN,
                           click[0], click[1]));
    const cv::Mat mask = currentMask(*record);
    // Checked before the loops, because at<int> reads the memory as int whatever the matrix holds.
    ASSERT_EQ(mask.type(), CV_32SC1);
    long long count = 0, maskHash = 0, overlayHash = 0;
    for (int r = 0; r < mask.rows; ++r) {
      for (int c = 0; c < mask.cols; ++c) {
        if (mask.at<int>(r, c) == 0) continue;
        ++count;
        // Positions enter in raster order, so the same pixels give the same hash: indices 2 and 5
        // give 2, then 2 * 31 + 5 = 67. The mask's values are left out. The remainder keeps each
        // product far below the range of long long.
        maskHash = (maskHash * 31 + static_cast<long long>(r) * mask.cols + c) % 1000000007LL;
      }
    }
    const cv::Mat& overlay = record->labelsOnContourImage;
    ASSERT_EQ(overlay.type(), CV_8UC3);
    for (int r = 0; r < overlay.rows; ++r) {
      // Takes the row pointer anew for each row, so padding between rows would not enter the hash.
      const uchar* byte = overlay.ptr<uchar>(r);
      for (int c = 0; c < overlay.cols * 3; ++c)
        overlayHash = (overlayHash * 131 + byte[c]) % 1000000007LL;
    }
    // These checks do not stop the loop, so one run reports all the clicks that differ.
    EXPECT_EQ(count, recorded[k].objectPixels) << "click " << k + 1;
    EXPECT_EQ(maskHash, recorded[k].maskHash) << "click " << k + 1;
    EXPECT_EQ(overlayHash, recorded[k].overlayHash) << "click " << k + 1;
  }
}

}  // namespace
}  // namespace pollendrift
