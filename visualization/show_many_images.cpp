/*
 * Arranges up to twelve pictures in a grid on one black canvas and shows it in a window. The
 * number of images selects the tile size and grid, from which the canvas size and each tile's
 * corner follow. One unusable image abandons the whole canvas, and the empty result then keeps the
 * window from being opened or changed.
 */
#include "visualization/show_many_images.hpp"

#include <algorithm>
#include <cstdio>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

namespace pollendrift {

ManyImagesLayout manyImagesLayout(int nArgs) {
  if (nArgs == 1) return {300, 1, 1};
  if (nArgs == 2) return {300, 2, 1};
  if (nArgs == 3 || nArgs == 4) return {300, 2, 2};
  if (nArgs == 5 || nArgs == 6) return {200, 3, 2};
  if (nArgs == 7 || nArgs == 8) return {200, 4, 2};
  if (nArgs >= 9 && nArgs <= 12) return {150, 4, 3};
  return {0, 0, 0};
}

cv::Point manyImagesTileOrigin(const ManyImagesLayout& layout, int i) {
  // The layout for unsupported counts has w = 0, which would divide by zero below.
  if (layout.w <= 0) return {0, 0};
  const int c = i % layout.w;
  const int r = i / layout.w;
  // With w = 3 and size 200, tile 4 has c = 1 and r = 1 and starts at (240, 240).
  return {20 + c * (20 + layout.size), 20 + r * (20 + layout.size)};
}

cv::Mat manyImagesCanvas(const std::vector<cv::Mat>& images) {
  if (images.empty()) {
    std::printf("Number of arguments too small....\n");
    return cv::Mat();
  }
  if (images.size() > 12) {
    std::printf("Number of arguments too large....\n");
    return cv::Mat();
  }
  const int nArgs = static_cast<int>(images.size());
  const ManyImagesLayout layout = manyImagesLayout(nArgs);
  // Margins and the parts of tiles that an image does not cover stay black.
  cv::Mat DispImage(layout.height(), layout.width(), CV_8UC3, cv::Scalar::all(0));

  for (int i = 0; i < nArgs; ++i) {
    const cv::Mat& img = images[i];
    if (img.empty()) {
      std::printf("Invalid arguments");
      std::fflush(stdout);
      return cv::Mat();
    }
    if (img.type() != CV_8UC3) {
      std::printf("cvShowManyImages: image %d is not an 8-bit three-channel image\n", i);
      return cv::Mat();
    }
    const int x = img.cols;
    const int y = img.rows;
    const int max = std::max(x, y);
    // Single precision on purpose: 640 / (640 / 300.f) falls just short of 300.
    const float scale = static_cast<float>(max) / static_cast<float>(layout.size);
    // A 600 x 400 image in a 300-pixel tile has scale 2 and becomes 300 x 200.
    const int tileWidth = static_cast<int>(static_cast<float>(x) / scale);
    const int tileHeight = static_cast<int>(static_cast<float>(y) / scale);
    // A very thin image can shrink to nothing along its short side; it then leaves its tile black.
    if (tileWidth <= 0 || tileHeight <= 0) continue;
    const cv::Point origin = manyImagesTileOrigin(layout, i);
    // `tile` is a view into the canvas. Its size and type already match what resize produces, so
    // resize writes through it instead of allocating a separate buffer; the CV_8UC3 check above is
    // needed for this.
    cv::Mat tile = DispImage(cv::Rect(origin.x, origin.y, tileWidth, tileHeight));
    cv::resize(img, tile, tile.size(), 0, 0, cv::INTER_LINEAR);
  }
  return DispImage;
}

void cvShowManyImages(const std::string& title, const std::vector<cv::Mat>& images) {
  const cv::Mat DispImage = manyImagesCanvas(images);
  if (DispImage.empty()) return;
  // HighGUI paints the window only while its events are processed, for instance by waitKey in the
  // caller.
  cv::namedWindow(title, cv::WINDOW_AUTOSIZE);
  cv::imshow(title, DispImage);
}

}  // namespace pollendrift
