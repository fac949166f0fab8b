// Several images side by side in one window, each scaled into a square tile of a grid.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace pollendrift {

/// Tile size and grid for a number of images, and the canvas size that follows from them.
struct ManyImagesLayout {
  int size;  ///< side of the square tile, in pixels
  int w;     ///< tiles per row
  int h;     ///< rows of tiles
  int width() const { return 100 + size * w; }
  int height() const { return 60 + size * h; }
};

/// Layout for nArgs images (1..12); the size-0 layout for any other count.
ManyImagesLayout manyImagesLayout(int nArgs);

/// Top-left corner of tile i (counting from 0) in the layout: x = 20 + c * (20 + size),
/// y = 20 + r * (20 + size) with c = i mod w and r = i div w.
cv::Point manyImagesTileOrigin(const ManyImagesLayout& layout, int i);

/// Canvas of cvShowManyImages: a black CV_8UC3 image of the layout's size with every image
/// scaled (bilinear, aspect kept, single-precision scale) so that its longer side fills the tile,
/// flush with the tile's top-left corner. Returns an empty matrix after printing a message for
/// 0 or more than 12 images ("Number of arguments too small...." / "... too large...."), for an
/// empty image ("Invalid arguments", no line end) and for an image that is not CV_8UC3.
cv::Mat manyImagesCanvas(const std::vector<cv::Mat>& images);

/// Shows manyImagesCanvas(images) in the window `title` (created auto-sized unless it exists);
/// shows nothing when the canvas could not be built. Does not wait for a key.
void cvShowManyImages(const std::string& title, const std::vector<cv::Mat>& images);

}  // namespace pollendrift
