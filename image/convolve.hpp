// One-dimensional convolutions of planar float images with a symmetric half-kernel.
#pragma once

#include <vector>

#include "image/image.hpp"

namespace pollendrift {

/// Convolves every row of `src` with the symmetric kernel whose half is `mask` (mask[0] the centre
/// tap), repeating the border pixel beyond the edges, and writes the result transposed: dst(y, x)
/// = result(x, y). `dst` must be src's height wide and src's width tall.
void convolve_even(image<float>* src, image<float>* dst, const std::vector<float>& mask);

/// The antisymmetric counterpart of convolve_even: the mirrored pair enters as left minus right.
void convolve_odd(image<float>* src, image<float>* dst, const std::vector<float>& mask);

}  // namespace pollendrift
