/*
 * Checks the Gaussian masks, the even and odd convolutions, the smoothing and the Laplacian
 * against worked values and a slow reference loop. A mask comes from make_fgauss, goes through
 * normalize and is then handed to a convolution, which writes its result transposed. Random inputs
 * use fixed seeds, so a failure repeats with the same pixels. Exact results are compared as raw
 * bytes, and tolerances appear only where rounding is expected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "image/convolve.hpp"
#include "image/filter.hpp"

namespace pollendrift {
namespace {

// Straightforward per-pixel convolution, to check the strip-wise one bit for bit.
void plainConvolve(image<float>* src, image<float>* dst, const std::vector<float>& mask, bool odd) {
  const int width = src->width(), height = src->height(), len = mask.size();
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // The mask holds one side only: mask[0] weighs the centre and mask[i] both neighbours at
      // distance i.
      float sum = mask[0] * imRef(src, x, y);
      for (int i = 1; i < len; i++) {
        // Samples past an end repeat the edge pixel: at x = 0 and i = 2 the left sample is column
        // 0.
        const float l = imRef(src, std::max(x - i, 0), y);
        const float r = imRef(src, std::min(x + i, width - 1), y);
        // The pair is combined before it is weighted, and pairs are added outwards from the
        // centre. Another order could change the low bits and break the bit for bit match.
        sum = sum + mask[i] * (odd ? l - r : l + r);
      }
      // Stored transposed, so dst must be as wide as src is high.
      imRef(dst, y, x) = sum;
    }
  }
}

std::unique_ptr<image<float>> randomImage(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(0.0F, 255.0F);
  auto im = std::make_unique<image<float>>(width, height, false);
  for (long i = 0; i < static_cast<long>(width) * height; i++) im->data[i] = value(rng);
  return im;
}

bool sameBits(const image<float>& a, const image<float>& b) {
  // The sizes come first so that memcmp cannot run past a smaller image.
  return a.w == b.w && a.h == b.h &&
         std::memcmp(a.data, b.data, sizeof(float) * a.w * static_cast<long>(a.h)) == 0;
}

TEST(make_fgauss, WorkedExampleAndLengths) {
  std::vector<float> mask = make_fgauss(0.4F);
  ASSERT_EQ(mask.size(), 3U);
  // Entry i is exp(-0.5 * (i / sigma)^2): for sigma 0.4, exp(-3.125) = 0.0439 and exp(-12.5) =
  // 3.73e-6.
  EXPECT_FLOAT_EQ(mask[0], 1.0F);
  EXPECT_NEAR(mask[1], 4.39e-2F, 0.005e-2F);
  EXPECT_NEAR(mask[2], 3.73e-6F, 0.005e-6F);
  normalize(mask);
  EXPECT_NEAR(mask[0], 9.19e-1F, 0.005e-1F);
  EXPECT_NEAR(mask[1], 4.04e-2F, 0.005e-2F);
  EXPECT_NEAR(mask[2], 3.43e-6F, 0.005e-6F);
  EXPECT_NEAR(mask[0] + 2 * (mask[1] + mask[2]), 1.0F, 1e-6F);

  // These lengths agree with ceil(4 * sigma) + 1: 0.5 gives 3, 0.8 gives ceil(3.2) + 1 = 5.
  EXPECT_EQ(make_fgauss(0.5F).size(), 3U);
  EXPECT_EQ(make_fgauss(0.8F).size(), 5U);
  EXPECT_EQ(make_fgauss(1.0F).size(), 5U);
}

TEST(make_fgauss, TinyZeroNegativeAndNonNumberSigmaGiveTheIdentity) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float sigma : {0.01F, 0.0F, -3.0F, nan, inf}) {
    testing::internal::CaptureStdout();
    std::vector<float> mask = make_fgauss(sigma);
    const std::string said = testing::internal::GetCapturedStdout();
    normalize(mask);
    EXPECT_EQ(mask, (std::vector<float>{1.0F, 0.0F})) << sigma;
    // Only the non-finite values may print a message; zero and negative ones are accepted
    // silently.
    EXPECT_EQ(said.empty(), std::isfinite(sigma)) << sigma;
  }
}

TEST(convolve_even, MatchesPlainLoopBitForBit) {
  // With sigma 2 the mask reaches 8 pixels each way, so in the images 1, 5 and 7 wide one pixel
  // can clamp at both ends.
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {17, 3}, {40, 33}, {5, 20}};
  for (float sigma : {0.4F, 2.0F}) {
    std::vector<float> mask = make_fgauss(sigma);
    normalize(mask);
    for (auto [w, h] : sizes) {
      auto src = randomImage(w, h, w * 100 + h);
      image<float> fast(h, w, false), plain(h, w, false);
      for (bool odd : {false, true}) {
        if (odd) {
          convolve_odd(src.get(), &fast, mask);
        } else {
          convolve_even(src.get(), &fast, mask);
        }
        plainConvolve(src.get(), &plain, mask, odd);
        EXPECT_TRUE(sameBits(fast, plain)) << w << "x" << h << " sigma " << sigma << " odd " << odd;
      }
    }
  }
}

TEST(smooth, KeepsSizeAndSmallSigmaCopiesExactly) {
  auto src = randomImage(9, 4, 7);
  auto copy = smooth(src.get(), 0.0F);
  EXPECT_TRUE(sameBits(*copy, *src));
  auto blurred = smooth(src.get(), 1.5F);
  EXPECT_EQ(blurred->width(), 9);
  EXPECT_EQ(blurred->height(), 4);
  image<float> empty(0, 0, false);
  EXPECT_EQ(smooth(&empty, 0.4F)->width(), 0);
}

TEST(smooth, ConstantStaysConstantAndOnePixelWideColumnOnlyBlursVertically) {
  image<float> flat(6, 5, false);
  flat.init(42.0F);
  auto out = smooth(&flat, 1.0F);
  for (int i = 0; i < 30; i++) EXPECT_NEAR(out->data[i], 42.0F, 1e-4F);

  auto column = randomImage(1, 8, 3);
  std::vector<float> mask = make_fgauss(1.0F);
  normalize(mask);
  // A column 1 wide and 8 high comes out as a row of 8, so tmp.data[y] lines up with column row y.
  image<float> tmp(8, 1, false);
  convolve_even(column.get(), &tmp, mask);  // along the single-pixel row: value unchanged
  for (int y = 0; y < 8; y++) EXPECT_NEAR(tmp.data[y], column->data[y], 1e-3F);
}

TEST(smooth, ByteVariantEqualsFloatVariant) {
  image<uchar> bytes(5, 3, false);
  for (int i = 0; i < 15; i++) bytes.data[i] = static_cast<uchar>(i * 17);
  image<float> floats(5, 3, false);
  for (int i = 0; i < 15; i++) floats.data[i] = bytes.data[i];
  EXPECT_TRUE(sameBits(*smooth(&bytes, 0.7F), *smooth(&floats, 0.7F)));
}

TEST(laplacian, ZeroOnBorderAndOnRamps) {
  image<float> small(2, 2, false);
  small.init(5.0F);
  auto z = laplacian(&small);
  for (int i = 0; i < 4; i++) EXPECT_EQ(z->data[i], 0.0F);

  image<float> ramp(5, 4, false);
  for (int y = 0; y < 4; y++) {
    // Small whole numbers are exact in float, so the second differences cancel to exactly 0.
    for (int x = 0; x < 5; x++) imRef(&ramp, x, y) = 3.0F * x + 2.0F * y;
  }
  auto flat = laplacian(&ramp);
  for (int i = 0; i < 20; i++) EXPECT_EQ(flat->data[i], 0.0F);

  image<float> spike(3, 3, true);
  imRef(&spike, 1, 1) = 1.0F;
  // The four neighbours are 0 and the centre counts -4 times.
  EXPECT_EQ(imRef(laplacian(&spike).get(), 1, 1), -4.0F);
}

}  // namespace
}  // namespace pollendrift
