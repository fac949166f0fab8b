/*
 * Hands byte buffers to readImageHeader and checks the width, height and pixelsMissing flag it
 * returns, or that it returns nothing. Ordinary images come from OpenCV's encoder; variants it
 * does not offer, huge sizes and broken headers are put together byte by byte or cut from encoded
 * ones. Everything stays in memory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "io/image_header.hpp"

namespace pollendrift {
namespace {

using Bytes = std::vector<unsigned char>;

// The parameters are OpenCV's flat list of id and value pairs. A failed encoding is recorded under
// its extension, and the bytes are returned all the same.
Bytes encoded(const std::string& extension, const cv::Mat& image,
              const std::vector<int>& parameters = {}) {
  Bytes bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes, parameters)) << extension;
  return bytes;
}

// The characters of a literal, NUL bytes included (but not the closing one).
template <std::size_t N>
Bytes text(const char (&s)[N]) {
  // N counts the closing NUL, hence N - 1. The GIF literal below gives 13 bytes this way, where a
  // C string would end after 7.
  return Bytes(s, s + N - 1);
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(readImageHeader, SizeOfEveryFormatItKnows) {
  // Width and height differ, so that a swap shows; the sizes need more than one byte.
  const cv::Mat colour(301, 517, CV_8UC3, cv::Scalar(10, 200, 30));
  const cv::Mat grey(301, 517, CV_8U, cv::Scalar(90));
  cv::Mat deep;
  // The factor 257 stretches 8 bits over 16: 255 * 257 = 65535.
  colour.convertTo(deep, CV_16UC3, 257);
  // In the handmade entries 517 is 2 * 256 + 5 and 301 is 1 * 256 + 45. The extended WebP header
  // stores each size less one, low byte first: 4, 2, 0 is 516 and 44, 1, 0 is 300. A WebP quality
  // above 100 asks OpenCV for lossless coding, which starts with a different chunk.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"png", encoded(".png", colour)},
      {"16-bit png", encoded(".png", deep)},
      {"jpeg", encoded(".jpg", colour)},
      {"progressive jpeg", encoded(".jpg", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
      {"bmp", encoded(".bmp", colour)},
      {"grey bmp", encoded(".bmp", grey)},
      {"ppm", encoded(".ppm", colour)},
      {"pgm", encoded(".pgm", grey)},
      {"plain pgm", encoded(".pgm", grey, {cv::IMWRITE_PXM_BINARY, 0})},
      {"pbm", encoded(".pbm", grey)},
      {"pam", encoded(".pam", colour)},
      {"tiff", encoded(".tiff", colour)},
      {"webp lossy", encoded(".webp", colour, {cv::IMWRITE_WEBP_QUALITY, 80})},
      {"webp lossless", encoded(".webp", colour, {cv::IMWRITE_WEBP_QUALITY, 101})},
      {"pgm with comments",
       text("P5\n# made by hand\n517 # width\n301\n255\n") + Bytes(517 * 301, 7)},
      {"big-endian tiff", Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2,  // directory at 8, 2 entries
                                1,   0,   0, 3,  0, 0, 0, 1, 2, 5, 0, 0,     // width, SHORT 517
                                1,   1,   0, 4,  0, 0, 0, 1, 0, 0, 1, 45}},  // height, LONG 301
      {"webp with extended header",
       text("RIFF\x16\0\0\0WEBPVP8X\x0a\0\0\0\0\0\0\0") + Bytes{4, 2, 0, 44, 1, 0}},
  };
  for (const auto& k : cases) {
    const auto header = readImageHeader(k.bytes);
    ASSERT_TRUE(header.has_value()) << k.name;
    EXPECT_EQ(header->width, 517U) << k.name;
    EXPECT_EQ(header->height, 301U) << k.name;
    // Holds also for the handmade TIFF and extended WebP, which contain no pixel data whatever.
    EXPECT_FALSE(header->pixelsMissing) << k.name;
  }
}

// The first 33 bytes of a PNG: signature and IHDR, no pixel data.
Bytes pngHeader(std::uint32_t width, std::uint32_t height) {
  Bytes bytes = text("\x89PNG\r\n\x1a\n");
  const Bytes ihdr = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  bytes.insert(bytes.end(), ihdr.begin(), ihdr.end());
  for (const std::uint32_t v : {width, height}) {
    // Most significant byte first: 30000 = 0x7530 becomes 0, 0, 0x75, 0x30.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((v >> shift) & 0xFF);
  }
  // Five bytes of format fields (8 bits, colour type 2), then a checksum left at zero, so the size
  // must be read without verifying it.
  const Bytes rest = {8, 2, 0, 0, 0, 0, 0, 0, 0};
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

TEST(readImageHeader, HugeSizesAndMissingPixels) {
  // A compressed format can announce any size; uncompressed ones that lack their pixels say so.
  Bytes bmp = encoded(".bmp", cv::Mat(40, 50, CV_8UC3, cv::Scalar(1, 2, 3)));
  Bytes cutBmp(bmp.begin(), bmp.end() - 1);
  Bytes ppm = encoded(".ppm", cv::Mat(40, 50, CV_8UC3, cv::Scalar(1, 2, 3)));
  Bytes cutPpm(ppm.begin(), ppm.end() - 1);
  // The sizes are 64-bit because the last case needs 3 * 10^18 bytes of pixels: a 32-bit product
  // would wrap and might seem to fit the buffer.
  const struct {
    const char* name;
    Bytes bytes;
    std::uint64_t width, height;
    bool missing;
  } cases[] = {
      {"png of 30000 x 30000", pngHeader(30000, 30000), 30000, 30000, false},
      {"png of 2^31 - 1 x 7", pngHeader(0x7FFFFFFF, 7), 0x7FFFFFFF, 7, false},
      {"bmp one byte short", cutBmp, 50, 40, true},
      {"ppm one byte short", cutPpm, 50, 40, true},
      {"ppm header of 10^9 x 10^9", text("P6 1000000000 1000000000 255\n"), 1000000000, 1000000000,
       true},
  };
  for (const auto& k : cases) {
    const auto header = readImageHeader(k.bytes);
    ASSERT_TRUE(header.has_value()) << k.name;
    EXPECT_EQ(header->width, k.width) << k.name;
    EXPECT_EQ(header->height, k.height) << k.name;
    EXPECT_EQ(header->pixelsMissing, k.missing) << k.name;
  }
}

TEST(readImageHeader, NothingForUnknownFormatsAndHeadersWithoutASize) {
  const Bytes png = pngHeader(30, 20);
  const Bytes jpeg = encoded(".jpg", cv::Mat(20, 30, CV_8UC3, cv::Scalar(1, 2, 3)));
  Bytes noHeight = jpeg;
  // Looks for the baseline frame marker FF C0. Two length bytes and one precision byte follow it,
  // which puts the height at i + 5 and i + 6. The bound i + 8 keeps those inside the buffer.
  for (std::size_t i = 2; i + 8 < noHeight.size(); ++i) {
    if (noHeight[i] == 0xFF && noHeight[i + 1] == 0xC0) {
      noHeight[i + 5] = noHeight[i + 6] = 0;  // the height is left to a later marker
      break;
    }
  }
  // The cuts fall just before what is needed: 20 bytes of PNG include the width (bytes 16 to 19)
  // but not the height, and the 18 bytes of BMP end where the width would start. The TIFF points
  // to a directory at 200 in a file of 8 bytes.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"nothing", {}},
      {"text", text("hello, world")},
      {"gif", text("GIF89a\x1e\0\x14\0\0\0\0")},
      {"png cut in its IHDR", Bytes(png.begin(), png.begin() + 20)},
      {"jpeg cut before its frame", Bytes(jpeg.begin(), jpeg.begin() + 20)},
      {"jpeg of height 0", noHeight},
      {"bmp cut in its header", text("BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0")},
      {"pgm without a height", text("P5 517")},
      {"pgm with a word for a width", text("P5 wide 301 255\n")},
      {"tiff whose directory lies beyond the file", Bytes{'I', 'I', 42, 0, 200, 0, 0, 0}},
      {"riff that is not webp", text("RIFF\x16\0\0\0WAVEfmt \x10\0\0\0\0\0\0\0\0\0\0\0\0\0")},
  };
  for (const auto& k : cases) EXPECT_FALSE(readImageHeader(k.bytes).has_value()) << k.name;
}

}  // namespace
}  // namespace pollendrift
