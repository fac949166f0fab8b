#include "image/imconv.hpp"

#include "image/imutil.hpp"

namespace pollendrift {
namespace {

const double RED_WEIGHT = 0.299;
const double GREEN_WEIGHT = 0.587;
const double BLUE_WEIGHT = 0.114;

template <class In, class Out, class Rule>
std::unique_ptr<image<Out>> convertPixels(image<In>* input, Rule rule) {
  const int width = input->width();
  const int height = input->height();
  auto output = std::make_unique<image<Out>>(width, height, false);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) imRef(output.get(), x, y) = rule(imRef(input, x, y));
  }
  return output;
}

// Truncation toward zero clamped to a byte; out-of-range and NaN products (tiny caller ranges)
// are clamped before the conversion to int, which would otherwise overflow.
uchar truncateToByte(float t) {
  if (!(t > 0)) return 0;
  if (t >= 255) return 255;
  return static_cast<uchar>(bound(static_cast<int>(t), 0, 255));
}

// The difference is formed in the (promoted) input type, then scaled in single precision and
// truncated. A constant range has no scale: the result stays black.
template <class T>
std::unique_ptr<image<uchar>> scaleToUchar(image<T>* input, T min, T max) {
  const int width = input->width();
  const int height = input->height();
  auto output = std::make_unique<image<uchar>>(width, height, true);
  if (max == min) return output;
  const float scale = 255 / static_cast<float>(max - min);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      imRef(output.get(), x, y) =
          truncateToByte(static_cast<float>(imRef(input, x, y) - min) * scale);
    }
  }
  return output;
}

// The scaling with the image's own smallest and largest pixel as bounds.
template <class T>
std::unique_ptr<image<uchar>> scaleToFoundBounds(image<T>* input) {
  T min, max;
  min_max(input, &min, &max);
  return scaleToUchar(input, min, max);
}

}  // namespace

std::unique_ptr<image<uchar>> imageRGBtoGRAY(image<rgb>* input) {
  return convertPixels<rgb, uchar>(input, [](const rgb& p) {
    return static_cast<uchar>(p.r * RED_WEIGHT + p.g * GREEN_WEIGHT + p.b * BLUE_WEIGHT);
  });
}

std::unique_ptr<image<rgb>> imageGRAYtoRGB(image<uchar>* input) {
  return convertPixels<uchar, rgb>(input, [](uchar v) { return rgb{v, v, v}; });
}

std::unique_ptr<image<float>> imageUCHARtoFLOAT(image<uchar>* input) {
  return convertPixels<uchar, float>(input, [](uchar v) { return static_cast<float>(v); });
}

std::unique_ptr<image<float>> imageINTtoFLOAT(image<int>* input) {
  return convertPixels<int, float>(input, [](int v) { return static_cast<float>(v); });
}

std::unique_ptr<image<long>> imageUCHARtoLONG(image<uchar>* input) {
  return convertPixels<uchar, long>(input, [](uchar v) { return static_cast<long>(v); });
}

std::unique_ptr<image<uchar>> imageFLOATtoUCHAR(image<float>* input, float min, float max) {
  return scaleToUchar(input, min, max);
}

std::unique_ptr<image<uchar>> imageFLOATtoUCHAR(image<float>* input) {
  return scaleToFoundBounds(input);
}

std::unique_ptr<image<uchar>> imageLONGtoUCHAR(image<long>* input, long min, long max) {
  return scaleToUchar(input, min, max);
}

std::unique_ptr<image<uchar>> imageLONGtoUCHAR(image<long>* input) {
  return scaleToFoundBounds(input);
}

std::unique_ptr<image<uchar>> imageSHORTtoUCHAR(image<short>* input, short min, short max) {
  return scaleToUchar(input, min, max);
}

std::unique_ptr<image<uchar>> imageSHORTtoUCHAR(image<short>* input) {
  return scaleToFoundBounds(input);
}

}  // namespace pollendrift
