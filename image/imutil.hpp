// Pixel statistics of planar images.
#pragma once

#include "image/image.hpp"

namespace pollendrift {

/// Smallest and largest pixel of `im`, scanned in raster order from the pixel at (0, 0). The image
/// must hold at least one pixel.
template <class T>
void min_max(image<T>* im, T* ret_min, T* ret_max) {
  const int width = im->width();
  const int height = im->height();
  T min = imRef(im, 0, 0);
  T max = imRef(im, 0, 0);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const T val = imRef(im, x, y);
      if (min > val) min = val;
      if (max < val) max = val;
    }
  }
  *ret_min = min;
  *ret_max = max;
}

}  // namespace pollendrift
