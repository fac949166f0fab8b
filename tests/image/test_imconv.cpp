/*
 * Checks the image container, the small numeric helpers and the conversions between pixel types.
 * Widening conversions must keep the value, or the nearest float, while narrowing ones map a range
 * onto 0 to 255 and cut off the fraction. That range is either the image's own or one given by the
 * caller, and values outside it must clamp and not wrap.
 */
#include <gtest/gtest.h>

#include "image/imconv.hpp"
#include "image/imutil.hpp"
#include "image/misc.hpp"

namespace pollendrift {
namespace {

TEST(image, ZeroFilledGridWithRowPointers) {
  image<float> im(3, 2, true);
  EXPECT_EQ(im.width(), 3);
  EXPECT_EQ(im.height(), 2);
  // Rows lie back to back, so row 1 of a 3-wide image starts at element 3.
  EXPECT_EQ(im.access[1], im.data + 3);
  for (int i = 0; i < 6; i++) EXPECT_EQ(im.data[i], 0.0F);
}

TEST(square, AndBound) {
  EXPECT_EQ(square(-3), 9);
  EXPECT_FLOAT_EQ(square(1.5F), 2.25F);
  EXPECT_EQ(bound(-1, 0, 255), 0);
  EXPECT_EQ(bound(300, 0, 255), 255);
  EXPECT_EQ(bound(7, 0, 255), 7);
  EXPECT_EQ(sizeof(rgb), 3U);
}

TEST(min_max, ScansEveryPixel) {
  image<short> im(3, 2, true);
  // Both extremes sit at the end of the second row, so a scan that stops early is caught.
  short values[6] = {4, -2, 9, 0, 11, -7};
  for (int i = 0; i < 6; i++) im.data[i] = values[i];
  short lo = 0, hi = 0;
  min_max(&im, &lo, &hi);
  EXPECT_EQ(lo, -7);
  EXPECT_EQ(hi, 11);
}

TEST(imageRGBtoGRAY, TruncatesTheWeightedSum) {
  // The greys fit weights of 0.299, 0.587 and 0.114: pure green gives 149.685, cut to 149.
  // Rounding can leave a neutral sum just under its whole number, which is how {1, 1, 1} becomes
  // 0.
  struct Case {
    rgb in;
    uchar grey;
  } cases[] = {{{255, 0, 0}, 76}, {{0, 255, 0}, 149},     {{0, 0, 255}, 29},     {{1, 1, 1}, 0},
               {{2, 2, 2}, 1},    {{100, 100, 100}, 100}, {{255, 255, 255}, 255}};
  image<rgb> im(7, 1, false);
  for (int i = 0; i < 7; i++) im.data[i] = cases[i].in;
  auto grey = imageRGBtoGRAY(&im);
  for (int i = 0; i < 7; i++) EXPECT_EQ(grey->data[i], cases[i].grey) << "case " << i;
  // Independent count: 65 of the 256 neutral greys come back one lower.
  image<uchar> ramp(256, 1, false);
  for (int v = 0; v < 256; v++) ramp.data[v] = static_cast<uchar>(v);
  auto back = imageRGBtoGRAY(imageGRAYtoRGB(&ramp).get());
  int lower = 0;
  for (int v = 0; v < 256; v++) {
    EXPECT_LE(v - back->data[v], 1);
    lower += back->data[v] != v;
  }
  EXPECT_EQ(lower, 65);
}

TEST(imageUCHARtoFLOAT, AndTheOtherWideningConversions) {
  image<uchar> bytes(2, 1, false);
  bytes.data[0] = 0;
  bytes.data[1] = 255;
  EXPECT_EQ(imageUCHARtoFLOAT(&bytes)->data[1], 255.0F);
  EXPECT_EQ(imageUCHARtoLONG(&bytes)->data[1], 255L);
  image<int> ints(1, 1, false);
  // 2^24 + 1 needs 25 significant bits and a float has 24.
  ints.data[0] = 16777217;  // not representable: nearest float
  EXPECT_EQ(imageINTtoFLOAT(&ints)->data[0], 16777216.0F);
}

TEST(imageFLOATtoUCHAR, ScalesOwnRange) {
  image<float> im(3, 1, false);
  im.data[0] = -1;
  im.data[1] = 0;
  im.data[2] = 1;
  auto out = imageFLOATtoUCHAR(&im);
  EXPECT_EQ(out->data[0], 0);
  // Zero is halfway from -1 to 1: 127.5, cut to 127. The top pixel may be 254, since a rounded
  // scale can land just under 255.
  EXPECT_EQ(out->data[1], 127);
  EXPECT_GE(out->data[2], 254);
}

TEST(imageLONGtoUCHAR, ClampsOutsideCallerBounds) {
  image<long> im(4, 1, false);
  long values[4] = {10, 5, 20, -3};
  for (int i = 0; i < 4; i++) im.data[i] = values[i];
  // With bounds 0 and 10, 5 gives 127.5 and is cut to 127, while 20 would give 510 and -3 a
  // negative value.
  auto out = imageLONGtoUCHAR(&im, 0, 10);
  EXPECT_EQ(out->data[0], 255);
  EXPECT_EQ(out->data[1], 127);
  EXPECT_EQ(out->data[2], 255);
  EXPECT_EQ(out->data[3], 0);
}

TEST(imageSHORTtoUCHAR, FullShortRangeDoesNotWrap) {
  image<short> im(2, 1, false);
  // The spread is 60000, more than a short can hold.
  im.data[0] = -30000;
  im.data[1] = 30000;
  auto out = imageSHORTtoUCHAR(&im);
  EXPECT_EQ(out->data[0], 0);
  EXPECT_GE(out->data[1], 254);
}

TEST(imageFLOATtoUCHAR, ConstantImageAndExtremeBoundsGiveDefinedBytes) {
  image<float> flat(2, 2, false);
  // The lowest and highest values are equal here, so there is no range to divide by; black is
  // expected.
  flat.init(3.0F);
  auto black = imageFLOATtoUCHAR(&flat);
  for (int i = 0; i < 4; i++) EXPECT_EQ(black->data[i], 0);
  // A tiny caller range makes the product overflow; it must still clamp.
  image<float> big(2, 1, false);
  big.data[0] = 1e30F;
  big.data[1] = -1e30F;
  auto clamped = imageFLOATtoUCHAR(&big, 0.0F, 1e-30F);
  EXPECT_EQ(clamped->data[0], 255);
  EXPECT_EQ(clamped->data[1], 0);
}

}  // namespace
}  // namespace pollendrift
