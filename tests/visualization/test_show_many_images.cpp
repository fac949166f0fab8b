/*
 * Checks how one to twelve images are laid out on a black canvas and shown in a window. The image
 * count alone fixes the tile size and the grid; each image is then scaled to fit its tile, keeping
 * its proportions, and placed at the tile's upper-left corner. With flat colours, counting a
 * colour inside a rectangle and the non-black pixels overall confirms both place and size. Refused
 * input gives an empty canvas, a message on standard output and no new window.
 */
#include <gtest/gtest.h>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "view_test_support.hpp"
#include "visualization/show_many_images.hpp"

namespace pollendrift {
namespace {

cv::Mat solid(int width, int height, const cv::Vec3b& colour) {
  return cv::Mat(height, width, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2]));
}

// Number of pixels of `image` (CV_8UC3) inside `rect` that equal `colour`.
int countColour(const cv::Mat& image, const cv::Rect& rect, const cv::Vec3b& colour) {
  int n = 0;
  for (int y = rect.y; y < rect.y + rect.height; ++y)
    for (int x = rect.x; x < rect.x + rect.width; ++x) n += image.at<cv::Vec3b>(y, x) == colour;
  return n;
}

// Subtracts the black pixels from the total, so a stray pixel of whatever colour is caught.
int nonBlack(const cv::Mat& image) {
  return countColour(image, cv::Rect(0, 0, image.cols, image.rows), cv::Vec3b(0, 0, 0)) * -1 +
         image.rows * image.cols;
}

const cv::Vec3b kRed(0, 0, 255);
const cv::Vec3b kGreen(0, 200, 0);

struct LayoutCase {
  int nArgs, size, w, h, width, height;
};

// In each table row width = 100 + w * size and height = 60 + h * size: five images give 100 + 3 *
// 200 = 700 by 60 + 2 * 200 = 460. Counts such as 3 or 5 leave a grid cell empty.
TEST(manyImagesLayout, TableForEveryCount) {
  const LayoutCase cases[] = {
      {1, 300, 1, 1, 400, 360},  {2, 300, 2, 1, 700, 360},  {3, 300, 2, 2, 700, 660},
      {4, 300, 2, 2, 700, 660},  {5, 200, 3, 2, 700, 460},  {6, 200, 3, 2, 700, 460},
      {7, 200, 4, 2, 900, 460},  {8, 200, 4, 2, 900, 460},  {9, 150, 4, 3, 700, 510},
      {10, 150, 4, 3, 700, 510}, {11, 150, 4, 3, 700, 510}, {12, 150, 4, 3, 700, 510},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.nArgs);
    const ManyImagesLayout layout = manyImagesLayout(c.nArgs);
    EXPECT_EQ(layout.size, c.size);
    EXPECT_EQ(layout.w, c.w);
    EXPECT_EQ(layout.h, c.h);
    const cv::Mat canvas = manyImagesCanvas(std::vector<cv::Mat>(c.nArgs, solid(4, 4, kRed)));
    EXPECT_EQ(canvas.cols, c.width);
    EXPECT_EQ(canvas.rows, c.height);
    EXPECT_EQ(canvas.type(), CV_8UC3);
  }
}

TEST(manyImagesCanvas, TwoBsdsSizedImagesSideBySideOnBlack) {
  const cv::Mat canvas = manyImagesCanvas({solid(481, 321, kRed), solid(481, 321, kGreen)});
  ASSERT_EQ(canvas.size(), cv::Size(700, 360));
  // The longer side, 481, becomes 300 and 321 shrinks by the same factor to about 200.2, cut to
  // 200. The second tile starts at 20 + 300 + 20 = 340.
  EXPECT_EQ(countColour(canvas, cv::Rect(20, 20, 300, 200), kRed), 300 * 200);
  EXPECT_EQ(countColour(canvas, cv::Rect(340, 20, 300, 200), kGreen), 300 * 200);
  // Everything outside the two tiles is black.
  EXPECT_EQ(nonBlack(canvas), 2 * 300 * 200);
}

// The exact result would be 300 by 225. As a float, 640 / 300 is slightly too large, so dividing
// by it lands just under both numbers and truncation takes one off each.
TEST(manyImagesCanvas, SinglePrecisionScaleGives299By224) {
  const cv::Mat canvas = manyImagesCanvas({solid(640, 480, kRed)});
  ASSERT_EQ(canvas.size(), cv::Size(400, 360));
  EXPECT_EQ(countColour(canvas, cv::Rect(20, 20, 299, 224), kRed), 299 * 224);
  EXPECT_EQ(nonBlack(canvas), 299 * 224);
}

TEST(manyImagesCanvas, SmallImageIsEnlargedToTheTile) {
  std::vector<cv::Mat> images(9, solid(100, 50, kGreen));
  const cv::Mat canvas = manyImagesCanvas(images);
  ASSERT_EQ(canvas.size(), cv::Size(700, 510));
  EXPECT_EQ(countColour(canvas, cv::Rect(20, 20, 150, 75), kGreen), 150 * 75);
  // Ninth image: grid column 0, row 2.
  EXPECT_EQ(countColour(canvas, cv::Rect(20, 20 + 2 * 170, 150, 75), kGreen), 150 * 75);
  EXPECT_EQ(nonBlack(canvas), 9 * 150 * 75);
}

TEST(manyImagesCanvas, FiveImagesStartTheSecondRowAt240) {
  std::vector<cv::Mat> images;
  // Each image gets its own red value, 30 to 34, so swapped tiles would be noticed.
  for (int i = 0; i < 5; ++i) images.push_back(solid(50, 50, cv::Vec3b(10, 20, 30 + i)));
  const cv::Mat canvas = manyImagesCanvas(images);
  ASSERT_EQ(canvas.size(), cv::Size(700, 460));
  const cv::Point origins[] = {{20, 20}, {240, 20}, {460, 20}, {20, 240}, {240, 240}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Index 3 opens the second row: column 3 % 3 = 0 and row 3 / 3 = 1 give (20, 20 + 220).
    EXPECT_EQ(manyImagesTileOrigin(manyImagesLayout(5), i), origins[i]);
    EXPECT_EQ(countColour(canvas, cv::Rect(origins[i], cv::Size(200, 200)),
                          images[i].at<cv::Vec3b>(0, 0)),
              200 * 200);
  }
  EXPECT_EQ(canvas.at<cv::Vec3b>(239, 20), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(nonBlack(canvas), 5 * 200 * 200);
}

TEST(manyImagesCanvas, TileHoldsTheBilinearResizeOfTheImage) {
  cv::Mat gradient(50, 80, CV_8UC3);
  // The channels vary differently along x and y, so a shifted, flipped or differently interpolated
  // tile would not match.
  for (int y = 0; y < gradient.rows; ++y)
    for (int x = 0; x < gradient.cols; ++x)
      gradient.at<cv::Vec3b>(y, x) = cv::Vec3b(3 * x, 5 * y, (x * y) % 256);
  cv::Mat expected;
  cv::resize(gradient, expected, cv::Size(299, 187), 0, 0, cv::INTER_LINEAR);
  const cv::Mat canvas = manyImagesCanvas({gradient});
  EXPECT_EQ(cv::norm(canvas(cv::Rect(20, 20, 299, 187)), expected, cv::NORM_INF), 0.0);
}

TEST(manyImagesCanvas, CountOutsideOneToTwelvePrintsAndGivesNothing) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(manyImagesCanvas({}).empty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Number of arguments too small....\n");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(manyImagesCanvas(std::vector<cv::Mat>(13, solid(4, 4, kRed))).empty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Number of arguments too large....\n");
}

TEST(manyImagesCanvas, EmptyImageAfterAValidOneGivesNothing) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(manyImagesCanvas({solid(10, 10, kRed), cv::Mat()}).empty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid arguments");
}

TEST(manyImagesCanvas, ImageOfAnotherTypeIsRefused) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(manyImagesCanvas({solid(10, 10, kRed), cv::Mat(10, 10, CV_8UC1)}).empty());
  // The message counts images from 0, so the second one is image 1.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "cvShowManyImages: image 1 is not an 8-bit three-channel image\n");
}

// An image of 1000 by 1 scales to 0.3 pixels high, which truncates to 0 and leaves nothing to
// draw. The next image still keeps its own place at x = 340.
TEST(manyImagesCanvas, ImageThinnerThanAPixelAfterScalingLeavesItsTileBlack) {
  const cv::Mat canvas = manyImagesCanvas({solid(1000, 1, kRed), solid(10, 10, kGreen)});
  ASSERT_EQ(canvas.size(), cv::Size(700, 360));
  EXPECT_EQ(nonBlack(canvas), 299 * 299);
  EXPECT_EQ(countColour(canvas, cv::Rect(340, 20, 299, 299), kGreen), 299 * 299);
}

TEST(cvShowManyImages, OpensAnAutoSizedWindowOnlyWhenTheCanvasIsBuilt) {
  cvShowManyImages("many images", {solid(481, 321, kRed), solid(481, 321, kGreen)});
  // The checks here expect 1 for an auto-sized window, 0 for a normal one and a negative value
  // when no window of that name exists.
  EXPECT_EQ(windowAutosize("many images"), 1.0);

  testing::internal::CaptureStdout();
  cvShowManyImages("many images refused", {solid(10, 10, kRed), cv::Mat()});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid arguments");
  EXPECT_LT(windowAutosize("many images refused"), 0.0);

  // A window that already exists keeps its own flags.
  cv::namedWindow("many images normal", cv::WINDOW_NORMAL);
  cvShowManyImages("many images normal", {solid(10, 10, kRed)});
  EXPECT_EQ(windowAutosize("many images normal"), 0.0);
  cv::destroyAllWindows();
}

}  // namespace
}  // namespace pollendrift
