/*
 * Tests the patch descriptors, the byte distance and the copies between matrices and pointer
 * arrays. Each descriptor function writes into buffers owned by the caller, one per pixel whose
 * patch fits inside the image, in raster order. Small synthetic images make the expected bytes
 * computable by hand, and sentinel bytes reveal whether refused or too small input was left alone.
 * A wrong channel count ends the process in the colour variants, while other bad input only prints
 * a message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "features/patches.hpp"

namespace pollendrift {
namespace {

// Descriptor buffers as a caller would allocate them, filled with a sentinel byte.
struct Descriptors {
  // Space for count descriptors of length bytes each is laid out before any pointer is taken.
  Descriptors(long count, int length, uchar sentinel = 7)
      : bytes(count, std::vector<uchar>(length, sentinel)) {
    // The pointers lead into the inner vectors, so bytes must not be resized afterwards, and a
    // copy of this struct would still point into the original.
    for (auto& b : bytes) pointers.push_back(b.data());
  }
  // The caller gets borrowed pointers; the struct keeps ownership of the memory.
  unsigned char** answer() { return pointers.data(); }
  std::vector<std::vector<uchar>> bytes;
  std::vector<unsigned char*> pointers;
};

cv::Mat countingImage(int height, int width, int channels) {
  cv::Mat image(height, width, CV_8UC(channels));
  // A newly created matrix is one block without gaps, so a flat index reaches all bytes. Steps of
  // 7 modulo 256 repeat only after 256 bytes, which makes misplaced pixels show up.
  for (size_t n = 0; n < image.total() * channels; ++n) image.data[n] = static_cast<uchar>(n * 7);
  return image;
}

// Black left of column `edge`, `level` from there on.
cv::Mat verticalEdge(int height, int width, int edge, int level, int offset = 0) {
  cv::Mat image(height, width, CV_8UC1, cv::Scalar(offset));
  // The offset lifts both sides: level 40 on offset 100 gives 100 and 140, the same kind of edge
  // with less contrast.
  image.colRange(edge, width).setTo(offset + level);
  return image;
}

TEST(makePatches_RGB, RasterOrderOfCentresAndOfPatchPixels) {
  const cv::Mat image = countingImage(5, 6, 3);
  const int r = 1;
  // A margin of r is lost on each side, leaving (5 - 2) * (6 - 2) = 12 centres. Each patch has 3 *
  // 3 pixels of 3 bytes, hence length 27.
  ASSERT_EQ(patchDescriptorCount(5, 6, r), 12);
  Descriptors d(12, 27);
  makePatches_RGB(d.answer(), image, r);
  for (long index = 0; index < 12; ++index) {
    const int i = static_cast<int>(index / 4) + r;  // descriptor 0 at (1, 1), 11 at (3, 4)
    const int j = static_cast<int>(index % 4) + r;
    // n runs on through rows, columns and channels, and the channels keep the matrix's own order.
    int n = 0;
    for (int ii = i - r; ii <= i + r; ++ii) {
      for (int jj = j - r; jj <= j + r; ++jj) {
        for (int c = 0; c < 3; ++c, ++n) {
          EXPECT_EQ(d.bytes[index][n], image.at<cv::Vec3b>(ii, jj)[c]) << index << " " << n;
        }
      }
    }
  }
}

TEST(makePatches_RGB, RadiusZeroAndImagesWithoutInteriorPixels) {
  const cv::Mat image = countingImage(2, 3, 3);
  Descriptors d(6, 3);
  makePatches_RGB(d.answer(), image, 0);
  for (int p = 0; p < 6; ++p) {
    EXPECT_EQ(std::vector<uchar>(image.data + 3 * p, image.data + 3 * p + 3), d.bytes[p]);
  }
  EXPECT_EQ(patchDescriptorCount(2, 3, 1), 0);
  // With radius 1 an image needs at least 3 rows and 3 columns. None of the images below has both,
  // so the sentinel 7 has to survive all five calls.
  Descriptors untouched(1, 27);
  makePatches_RGB(untouched.answer(), countingImage(2, 9, 3), 1);
  makePatches_GRADIENT(untouched.answer(), countingImage(9, 2, 3), 1);
  makePatches_HOG(untouched.answer(), countingImage(2, 2, 3), 1);
  makePatches_SIFT(untouched.answer(), countingImage(2, 2, 3), 1);
  makePatches_RGB_WEIGHTED(untouched.answer(), countingImage(2, 2, 3), 1);
  EXPECT_EQ(untouched.bytes[0], std::vector<uchar>(27, 7));
}

TEST(makePatches_XYZ, PatchesOfTheLuvImage) {
  const cv::Mat image = countingImage(4, 4, 3);
  cv::Mat luv;
  cv::cvtColor(image, luv, cv::COLOR_BGR2Luv);
  // A 4 by 4 image has 2 by 2 centres at radius 1. Descriptor 3 is centred on (2, 2), so its patch
  // runs from (1, 1) to (3, 3) and byte 26 is the last channel of that last pixel.
  Descriptors d(4, 27);
  makePatches_XYZ(d.answer(), image, 1);
  const cv::Vec3b corner = luv.at<cv::Vec3b>(1, 1);  // first pixel of descriptor 3's patch
  EXPECT_EQ(d.bytes[3][0], corner[0]);
  EXPECT_EQ(d.bytes[3][1], corner[1]);
  EXPECT_EQ(d.bytes[3][2], corner[2]);
  const cv::Vec3b last = luv.at<cv::Vec3b>(3, 3);
  EXPECT_EQ(d.bytes[3][26], last[2]);
  // White is L 255 with u and v at their zero points.
  Descriptors white(1, 3);
  makePatches_XYZ(white.answer(), cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(255)), 0);
  EXPECT_EQ(white.bytes[0][0], 255);
  // OpenCV stores 8-bit u as 255 * (u + 134) / 354 and v as 255 * (v + 140) / 262, so zero becomes
  // about 96.5 and 136.3.
  EXPECT_NEAR(white.bytes[0][1], 255.0 * 134 / 354, 1.0);
  EXPECT_NEAR(white.bytes[0][2], 255.0 * 140 / 262, 1.0);
}

TEST(makePatches_GRADIENT, SignedDifferencesAroundMidGrey) {
  // Two differences for each of 9 pixels make 18 bytes. The patches reach the first row and
  // column, so a missing neighbour must count as no difference, stored as 128.
  Descriptors flat(12, 18);
  makePatches_GRADIENT(flat.answer(), cv::Mat(5, 6, CV_8UC3, cv::Scalar::all(90)), 1);
  for (const auto& b : flat.bytes) EXPECT_EQ(b, std::vector<uchar>(18, 128));

  // Radius 0: each descriptor is (difference to the row above, difference to the left column).
  const cv::Mat edge = verticalEdge(3, 5, 2, 255);
  Descriptors d(15, 2);
  makePatches_GRADIENT(d.answer(), edge, 0);
  for (int p = 0; p < 15; ++p) {
    EXPECT_EQ(d.bytes[p][0], 128) << p;
    // Only column 2 differs from its left neighbour, and 128 + 255 clamps at 255. White pixels of
    // the top row still give 128 for the missing row above.
    EXPECT_EQ(d.bytes[p][1], p % 5 == 2 ? 255 : 128) << p;
  }
  const cv::Mat down = (cv::Mat_<uchar>(2, 1) << 200, 10);
  Descriptors fall(2, 2);
  makePatches_GRADIENT(fall.answer(), down, 0);
  EXPECT_EQ(fall.bytes[1][0], 0);  // 10 - 200 + 128 clamps at 0
}

TEST(makePatches_HOG, OrientationOfTheEdgeNotItsContrastOrBrightness) {
  const int r = 2;
  // A 5 by 5 image with radius 2 has just one centre. The nine bytes are orientation bins 20
  // degrees apart, starting at 0.
  Descriptors strong(1, 9), weak(1, 9), horizontal(1, 9), flat(1, 9);
  makePatches_HOG(strong.answer(), verticalEdge(5, 5, 2, 200), r);
  makePatches_HOG(weak.answer(), verticalEdge(5, 5, 2, 40, 100), r);
  makePatches_HOG(horizontal.answer(), verticalEdge(5, 5, 2, 200).t(), r);
  makePatches_HOG(flat.answer(), cv::Mat(5, 5, CV_8UC3, cv::Scalar::all(60)), r);
  // Grey changes along the row: all votes at 0 degrees.
  EXPECT_EQ(strong.bytes[0], (std::vector<uchar>{255, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Scaling by the histogram's own size removes the contrast, so steps of 200 and 40 end up with
  // the same bytes.
  EXPECT_EQ(weak.bytes[0], strong.bytes[0]);
  // 90 degrees falls halfway between the bins of 80 and 100 degrees.
  EXPECT_EQ(horizontal.bytes[0][4], horizontal.bytes[0][5]);
  EXPECT_GT(horizontal.bytes[0][4], 0);
  EXPECT_EQ(horizontal.bytes[0][0], 0);
  // A patch without gradients has nothing to scale by and stays all zero.
  EXPECT_EQ(flat.bytes[0], std::vector<uchar>(9, 0));
}

TEST(makePatches_SIFT, GradientStructureIndependentOfBrightness) {
  cv::Mat texture(24, 24, CV_8UC1);
  // Values below 180 leave room for the 50 added later; clamping at 255 would change the gradients
  // and not just the brightness.
  cv::randu(texture, 40, 180);
  cv::GaussianBlur(texture, texture, cv::Size(5, 5), 1.5);
  const int r = 3;
  // (24 - 6)^2 = 324 centres fit.
  const long count = patchDescriptorCount(24, 24, r);
  Descriptors plain(count, 128), brighter(count, 128), flat(count, 128);
  makePatches_SIFT(plain.answer(), texture, r);
  makePatches_SIFT(brighter.answer(), texture + 50, r);
  makePatches_SIFT(flat.answer(), cv::Mat(24, 24, CV_8UC1, cv::Scalar(90)), r);
  double largestChange = 0, smallestDistance = 1e9;
  for (long p = 0; p < count; ++p) {
    // The first measure compares the same patch at two brightness levels, the second compares
    // different patches with patch 0. Without the second, a function writing constant bytes would
    // pass.
    largestChange =
        std::max(largestChange, myUcharNorm(plain.bytes[p].data(), brighter.bytes[p].data(), 128));
    if (p > 0) {
      smallestDistance = std::min(smallestDistance,
                                  myUcharNorm(plain.bytes[p].data(), plain.bytes[0].data(), 128));
    }
    EXPECT_EQ(flat.bytes[p], std::vector<uchar>(128, 0));
  }
  EXPECT_LE(largestChange, 2.0);  // rounding only
  EXPECT_GT(smallestDistance, 10.0);

  Descriptors vertical(1, 128), horizontal(1, 128);
  // A 7 by 7 image and radius 3 leave one patch, and the transpose turns the edge by a quarter,
  // which must move the descriptor far.
  makePatches_SIFT(vertical.answer(), verticalEdge(7, 7, 3, 200), r);
  makePatches_SIFT(horizontal.answer(), verticalEdge(7, 7, 3, 200).t(), r);
  EXPECT_GT(myUcharNorm(vertical.bytes[0].data(), horizontal.bytes[0].data(), 128), 100.0);
}

TEST(makePatches_RGB_WEIGHTED, BytesFallWithAGaussianOfTheDistanceToTheCentre) {
  Descriptors d(1, 27);
  makePatches_RGB_WEIGHTED(d.answer(), cv::Mat(3, 3, CV_8UC3, cv::Scalar::all(200)), 1);
  // The weight is e^(-d^2 / 2) at radius 1: a side neighbour has d^2 = 1 and gives 121.3, a corner
  // has d^2 = 2 and gives 73.6. The corner value 74 shows that bytes are rounded, not cut off.
  const uchar centre = 200, side = 121, corner = 74;  // 200, 200 e^-0.5, 200 e^-1
  const uchar expected[9] = {corner, side, corner, side, centre, side, corner, side, corner};
  for (int p = 0; p < 9; ++p) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(d.bytes[0][3 * p + c], expected[p]) << p;
  }
  const cv::Mat image = countingImage(2, 2, 3);
  Descriptors same(4, 3);
  makePatches_RGB_WEIGHTED(same.answer(), image, 0);
  // At radius 0 the patch is its own centre with weight 1, so the pixel comes through unchanged.
  EXPECT_EQ(same.bytes[3], std::vector<uchar>(image.data + 9, image.data + 12));
}

TEST(makePatches_RGBDeathTest, ColourVariantsEndWithStatusOneWithoutThreeChannels) {
  Descriptors d(1, 27);
  for (const int channels : {1, 4}) {
    const cv::Mat image = countingImage(3, 3, channels);
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
    // empty pattern accepts any error output.
    EXPECT_EXIT(makePatches_RGB(d.answer(), image, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(makePatches_XYZ(d.answer(), image, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(makePatches_RGB_WEIGHTED(d.answer(), image, 1), testing::ExitedWithCode(1), "");
  }
}

TEST(makePatches_GRADIENT, RefusesWhatItCannotReadAndLeavesAnswerAlone) {
  Descriptors d(1, 128);
  testing::internal::CaptureStdout();
  // Each call breaks one condition: two channels, 16-bit depth, a negative radius, and float depth
  // with the three channels that makePatches_RGB wants. None may end the process, and the messages
  // must appear in call order.
  makePatches_GRADIENT(d.answer(), cv::Mat(3, 3, CV_8UC2, cv::Scalar::all(1)), 1);
  makePatches_HOG(d.answer(), cv::Mat(3, 3, CV_16UC1, cv::Scalar(1)), 1);
  makePatches_SIFT(d.answer(), cv::Mat(3, 3, CV_8UC1, cv::Scalar(1)), -1);
  makePatches_RGB(d.answer(), cv::Mat(3, 3, CV_32FC3, cv::Scalar::all(1)), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "makePatches_GRADIENT: the image should have 1, 3 or 4 channels\n"
            "makePatches_HOG: the image should be a 2-D 8-bit matrix\n"
            "makePatches_SIFT: the patch radius should not be negative\n"
            "makePatches_RGB: the image should be a 2-D 8-bit matrix\n");
  EXPECT_EQ(d.bytes[0], std::vector<uchar>(128, 7));
}

TEST(myUcharNorm, EuclideanDistanceOfBytes) {
  const uchar a[] = {0, 0, 255}, b[] = {3, 4, 0};
  // The first two bytes differ by 3 and 4, so the distance is 5; the length decides how many bytes
  // count, and zero or less gives 0.
  EXPECT_EQ(myUcharNorm(a, b, 2), 5.0);
  EXPECT_DOUBLE_EQ(myUcharNorm(a, b, 3), std::sqrt(25.0 + 255.0 * 255.0));
  EXPECT_EQ(myUcharNorm(a, b, 0), 0.0);
  EXPECT_EQ(myUcharNorm(a, b, -3), 0.0);
}

// A caller-owned [row][column][channel] array.
struct PointerImage {
  PointerImage(int height, int width, int channels)
      : bytes(static_cast<size_t>(height) * width * channels), rows(height) {
    for (int i = 0; i < height; ++i) {
      for (int j = 0; j < width; ++j) {
        // All pixels lie in one block, so pixel (i, j) starts at (i * width + j) * channels.
        pixels.push_back(bytes.data() + (static_cast<size_t>(i) * width + j) * channels);
      }
    }
    // Row pointers are taken only once pixels is full, because push_back may move its storage and
    // leave earlier pointers stale.
    for (int i = 0; i < height; ++i) rows[i] = pixels.data() + static_cast<size_t>(i) * width;
  }
  unsigned char*** data() { return rows.data(); }
  std::vector<uchar> bytes;
  std::vector<unsigned char*> pixels;
  std::vector<unsigned char**> rows;
};

TEST(Mat2uchars, ReversesTheChannelOrderBothWays) {
  PointerImage p(1, 1, 3);
  // Blue, green, red in the matrix becomes red, green, blue in the array, and the way back
  // restores the order.
  Mat2uchars(p.data(), cv::Mat(1, 1, CV_8UC3, cv::Scalar(10, 20, 30)));
  EXPECT_EQ(p.bytes, (std::vector<uchar>{30, 20, 10}));
  cv::Mat back(1, 1, CV_8UC3, cv::Scalar::all(0));
  uchars2Mat(back, p.data());
  EXPECT_EQ(back.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));

  // A region of a larger matrix is read row by row, not as one block.
  const cv::Mat big = countingImage(4, 5, 3);
  // The region's rows are 9 bytes wide but start 15 bytes apart in the larger matrix, so a flat
  // read would pick up pixels outside it.
  const cv::Mat region = big(cv::Rect(1, 1, 3, 2));
  PointerImage q(2, 3, 3);
  Mat2uchars(q.data(), region);
  EXPECT_EQ(q.data()[1][2][0], region.at<cv::Vec3b>(1, 2)[2]);
  cv::Mat copy(2, 3, CV_8UC3, cv::Scalar::all(0));
  uchars2Mat(copy, q.data());
  EXPECT_EQ(cv::norm(copy, region, cv::NORM_INF), 0.0);

  PointerImage r(2, 3, 3);
  // The destination comes first, followed by the source and the height, width and channel count.
  copyUchars(r.data(), q.data(), 2, 3, 3);
  EXPECT_EQ(r.bytes, q.bytes);
}

TEST(Mat2uchars, RefusesMatricesThatAreNotEightBit) {
  PointerImage p(1, 1, 3);
  // Assigning the same number of bytes keeps the storage in place, so the pointers made by the
  // constructor stay valid.
  p.bytes.assign(3, 7);
  cv::Mat floats(1, 1, CV_32FC3, cv::Scalar::all(1));
  testing::internal::CaptureStdout();
  Mat2uchars(p.data(), floats);
  uchars2Mat(floats, p.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Mat2uchars: the matrix should be a 2-D 8-bit matrix\n"
            "uchars2Mat: the matrix should be a 2-D 8-bit matrix\n");
  EXPECT_EQ(p.bytes, std::vector<uchar>(3, 7));
  EXPECT_EQ(floats.at<cv::Vec3f>(0, 0), cv::Vec3f(1, 1, 1));
}

}  // namespace
}  // namespace pollendrift
