// Gaussian smoothing of planar images and a discrete Laplacian.
#pragma once

#include <memory>
#include <vector>

#include "image/image.hpp"
#include "image/misc.hpp"

namespace pollendrift {

/// Gaussian half-kernel for `sigma` (raised to at least 0.01): ceil(sigma*4) + 1 taps,
/// mask[i] = exp(-0.5 * (i/sigma)^2), not normalised. A sigma that is not a number, infinite, or so
/// large that the kernel length overflows an int prints a message and gives the identity (1, 0).
std::vector<float> make_fgauss(float sigma);

/// Scales the half-kernel in place so that the full symmetric kernel (2*len - 1 taps) sums to 1.
void normalize(std::vector<float>& mask);

/// Gaussian smoothing of a float image (separable, border pixels repeated); a new image of the
/// same size. An image without pixels gives an image without pixels.
std::unique_ptr<image<float>> smooth(image<float>* src, float sigma);

/// Smooths `src` into `dst` (same size) with a normalised half-kernel, through `tmp` (src's height
/// wide and its width tall): the same result as smooth(src, sigma) with that kernel, for callers
/// that smooth many planes and reuse the buffers.
void smooth_with(image<float>* src, const std::vector<float>& mask, image<float>* tmp,
                 image<float>* dst);

/// Converts the 8-bit image to float and smooths it like the float variant.
std::unique_ptr<image<float>> smooth(image<uchar>* src, float sigma);

/// Discrete Laplacian d2x + d2y on the interior; the border rows and columns are 0.
std::unique_ptr<image<float>> laplacian(image<float>* src);

}  // namespace pollendrift
