// Pixel-type conversions between planar images. Each returns a new image of the input's size.
#pragma once

#include <memory>

#include "image/image.hpp"
#include "image/misc.hpp"

namespace pollendrift {

/// Grey value of every pixel: trunc(r*0.299 + g*0.587 + b*0.114) in double precision, so some
/// neutral greys come out one lower ((1,1,1) gives 0).
std::unique_ptr<image<uchar>> imageRGBtoGRAY(image<rgb>* input);

/// Colour image with r = g = b = the grey value.
std::unique_ptr<image<rgb>> imageGRAYtoRGB(image<uchar>* input);

/// The 8-bit values as floats.
std::unique_ptr<image<float>> imageUCHARtoFLOAT(image<uchar>* input);

/// The ints converted to the nearest float.
std::unique_ptr<image<float>> imageINTtoFLOAT(image<int>* input);

/// The 8-bit values as longs.
std::unique_ptr<image<long>> imageUCHARtoLONG(image<uchar>* input);

/// Linear scaling of [min, max] onto 0..255 (single precision, truncated, clamped). Equal bounds
/// give an all-zero image.
std::unique_ptr<image<uchar>> imageFLOATtoUCHAR(image<float>* input, float min, float max);

/// imageFLOATtoUCHAR with the image's own bounds (min_max); the image must hold a pixel.
std::unique_ptr<image<uchar>> imageFLOATtoUCHAR(image<float>* input);

/// Linear scaling of [min, max] onto 0..255; differences are formed as long and then made float.
/// Equal bounds give an all-zero image.
std::unique_ptr<image<uchar>> imageLONGtoUCHAR(image<long>* input, long min, long max);

/// imageLONGtoUCHAR with the image's own bounds; the image must hold a pixel.
std::unique_ptr<image<uchar>> imageLONGtoUCHAR(image<long>* input);

/// Linear scaling of [min, max] onto 0..255; differences are formed as short and then made float.
/// Equal bounds give an all-zero image.
std::unique_ptr<image<uchar>> imageSHORTtoUCHAR(image<short>* input, short min, short max);

/// imageSHORTtoUCHAR with the image's own bounds; the image must hold a pixel.
std::unique_ptr<image<uchar>> imageSHORTtoUCHAR(image<short>* input);

}  // namespace pollendrift
