/*
 * Blurs float or byte images with a Gaussian and computes a discrete Laplacian. Blurring builds a
 * half-kernel, scales it to unit sum, then runs one row convolution twice, with an intermediate
 * image of swapped width and height. Callers of smooth_with supply that intermediate and an
 * already normalised mask themselves.
 */
#include "image/filter.hpp"

#include <climits>
#include <cmath>
#include <iostream>

#include "image/convolve.hpp"
#include "image/imconv.hpp"

namespace pollendrift {
namespace {

// The kernel reaches this many sigmas on either side of its centre.
const double WIDTH = 4.0;

}  // namespace

std::vector<float> make_fgauss(float sigma) {
  sigma = std::max(sigma, 0.01F);
  const double reach = std::ceil(sigma * WIDTH);
  // std::max keeps a NaN sigma because NaN < 0.01 is false; the negated comparison then catches it
  // before the cast to int.
  if (!(reach < static_cast<double>(INT_MAX))) {
    std::cout << "make_fgauss: sigma " << sigma << " gives no usable kernel, smoothing skipped"
              << std::endl;
    return {1.0F, 0.0F};
  }
  const int len = static_cast<int>(reach) + 1;
  std::vector<float> mask(len);
  for (int i = 0; i < len; i++) {
    const float q = static_cast<float>(i) / sigma;
    mask[i] = static_cast<float>(std::exp(-0.5 * (q * q)));
  }
  return mask;
}

void normalize(std::vector<float>& mask) {
  const int len = static_cast<int>(mask.size());
  if (len == 0) return;
  float sum = 0;
  for (int i = 1; i < len; i++) sum += std::fabs(mask[i]);
  // Each tap but the centre stands for two mirrored ones: {1, 0.5} sums to 2 and becomes {0.5,
  // 0.25}.
  sum = 2 * sum + std::fabs(mask[0]);
  for (int i = 0; i < len; i++) mask[i] /= sum;
}

std::unique_ptr<image<float>> smooth(image<float>* src, float sigma) {
  std::vector<float> mask = make_fgauss(sigma);
  normalize(mask);

  image<float> tmp(src->height(), src->width(), false);
  auto dst = std::make_unique<image<float>>(src->width(), src->height(), false);
  smooth_with(src, mask, &tmp, dst.get());
  return dst;
}

void smooth_with(image<float>* src, const std::vector<float>& mask, image<float>* tmp,
                 image<float>* dst) {
  // The first pass smooths the rows and transposes, so the second pass also reads along rows.
  convolve_even(src, tmp, mask);
  // Transposing a second time restores src's orientation.
  convolve_even(tmp, dst, mask);
}

std::unique_ptr<image<float>> smooth(image<uchar>* src, float sigma) {
  auto tmp = imageUCHARtoFLOAT(src);
  return smooth(tmp.get(), sigma);
}

std::unique_ptr<image<float>> laplacian(image<float>* src) {
  const int width = src->width();
  const int height = src->height();
  // Zero-filled because the loops skip the border; an image under 3 pixels wide or tall stays all
  // zero.
  auto dst = std::make_unique<image<float>>(width, height, true);
  for (int y = 1; y < height - 1; y++) {
    for (int x = 1; x < width - 1; x++) {
      const float d2x = imRef(src, x - 1, y) + imRef(src, x + 1, y) - 2 * imRef(src, x, y);
      const float d2y = imRef(src, x, y - 1) + imRef(src, x, y + 1) - 2 * imRef(src, x, y);
      imRef(dst.get(), x, y) = d2x + d2y;
    }
  }
  return dst;
}

}  // namespace pollendrift
