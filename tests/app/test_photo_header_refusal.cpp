// Photos whose header announces more pixels than the machine can hold are refused before the
// decoder takes the memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "app/photo_files.hpp"
#include "support/address_space.hpp"
#include "support/files_and_commands.hpp"

namespace pollendrift {
namespace {

using testing_support::leaveOnly;
using testing_support::TempDir;

// The signature and IHDR chunk of a PNG of `width` x `height` pixels, then an IDAT chunk whose
// data is no zlib stream: enough for the header, and a decoder fails on it.
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (const std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(v >> shift));
  }
  bytes += std::string("\x08\x02\0\0\0\0\0\0\0\0\0\0\x04IDATxxxx\0\0\0\0", 25);
  return bytes;
}

std::string readAndSay(const std::string& file, cv::Mat* photo) {
  testing::internal::CaptureStdout();
  *photo = readPhoto(file);
  return testing::internal::GetCapturedStdout();
}

TEST(readPhoto, RefusesAPhotoOf2To30PixelsOrMoreFromItsHeader) {
  const TempDir dir;
  const struct {
    std::uint32_t width, height;
  } cases[] = {{32768, 32768}, {1u << 30, 1}, {1, 1u << 30}, {4000000000u, 5}};
  for (const auto& k : cases) {
    const std::string file = dir.file("huge.png");
    testing_support::writeFile(file, pngHeader(k.width, k.height));
    cv::Mat photo;
    const std::string said = readAndSay(file, &photo);
    EXPECT_TRUE(photo.empty());
    EXPECT_EQ(said, "readPhoto: cannot read " + file + ": its " + std::to_string(k.width) + " x " +
                        std::to_string(k.height) + " pixels are 2^30 or more\n");
  }
}

TEST(readPhoto, RefusesAPhotoWhoseDecodedPixelsWouldNotFitWithoutDecodingIt) {
  // 3000 x 3000 pixels take about 600 MB to decode and prepare; with 64 MB left the header alone
  // decides. Decoding the broken data would say "damaged" instead.
  const TempDir dir;
  const std::string file = dir.file("large.png");
  testing_support::writeFile(file, pngHeader(3000, 3000));
  testing::internal::CaptureStdout();  // the child writes into the same capture
  EXPECT_EXIT(
      {
        if (!leaveOnly(std::uint64_t{64} << 20)) std::exit(2);
        std::exit(readPhoto(file).empty() ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(said.rfind("checkMemoryFor: the photo is too large for this machine: its 9000000 "
                       "pixels would take about 576 MB, ",
                       0),
            0U)
      << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

  // With the memory there, the same file goes to the decoder, which finds it damaged.
  cv::Mat photo;
  EXPECT_EQ(readAndSay(file, &photo),
            "readPhoto: cannot read " + file + ": not an image, or a damaged one\n");
}

TEST(readPhoto, UncompressedPhotosShorterThanTheirPixelsAreDamaged) {
  const TempDir dir;
  const cv::Mat image(30, 40, CV_8UC3, cv::Scalar(1, 2, 3));
  for (const char* extension : {".bmp", ".ppm"}) {
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(cv::imencode(extension, image, bytes));
    const std::string whole = dir.file(std::string("whole") + extension);
    const std::string cut = dir.file(std::string("cut") + extension);
    testing_support::writeFile(whole, std::string(bytes.begin(), bytes.end()));
    testing_support::writeFile(cut, std::string(bytes.begin(), bytes.end() - 3));
    cv::Mat photo;
    EXPECT_EQ(readAndSay(whole, &photo), "") << extension;
    EXPECT_EQ(photo.size(), image.size()) << extension;
    EXPECT_EQ(readAndSay(cut, &photo),
              "readPhoto: cannot read " + cut + ": not an image, or a damaged one\n")
        << extension;
    EXPECT_TRUE(photo.empty()) << extension;
  }
}

}  // namespace
}  // namespace pollendrift
