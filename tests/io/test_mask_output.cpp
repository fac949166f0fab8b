/*
 * Checks that writeMaskAsImage stores an int mask as an 8-bit grey image holding the low byte of
 * each negated label, and that failures return false with a message. The files go to a folder
 * under the build directory that outlives the run. They are read back by a small PGM parser, by
 * OpenCV and, where installed, by netpbm, so the writer is not judged by OpenCV alone.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "io/mask_output.hpp"

namespace pollendrift {
namespace {

namespace fs = std::filesystem;

fs::path scratchFolder() {
  const fs::path folder = fs::path(POLLENDRIFT_BINARY_DIR) / "test_mask_output";
  fs::create_directories(folder);
  return folder;
}

// A binary PGM read by hand, independently of OpenCV's reader: width, height and the bytes.
bool readPgm(const fs::path& file, int& width, int& height, std::vector<unsigned char>& pixels) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxval = 0;
  // Header comments are not understood: a # line makes a number fail to parse and the result
  // false.
  if (!(in >> magic >> width >> height >> maxval) || magic != "P5" || maxval != 255) return false;
  // Exactly one byte is skipped. Skipping all white space would also swallow leading pixels of
  // value 10 or 32.
  in.get();  // the single blank after the header
  pixels.resize(static_cast<size_t>(width) * height);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  return static_cast<size_t>(in.gcount()) == pixels.size();
}

TEST(writeMaskAsImage, WritesTheNegatedLowByte) {
  const cv::Mat mask = (cv::Mat_<int>(2, 4) << 0, 1, 2, -1, 256, 255, INT_MIN, INT_MAX);
  // Only the low byte counts: 256 and INT_MIN end in 00 and give 0, while 255 and INT_MAX end in
  // ff and give 1, just as -1 does.
  const unsigned char expected[] = {0, 255, 254, 1, 0, 1, 0, 1};
  const fs::path file = scratchFolder() / "values.pgm";
  ASSERT_TRUE(writeMaskAsImage(file.string(), mask));
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  ASSERT_TRUE(readPgm(file, width, height, pixels));
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 2);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), expected));
}

TEST(writeMaskAsImage, LosslessFormatsReadBackExactly) {
  // A width of 53 is no multiple of 4, so BMP rows need padding. The upper bound of randu is
  // exclusive: labels run from -3 to 2, stored as 3, 2, 1, 0, 255 and 254.
  cv::Mat mask(37, 53, CV_32S);
  cv::randu(mask, cv::Scalar(-3), cv::Scalar(3));
  cv::Mat expected(mask.size(), CV_8U);
  for (int i = 0; i < mask.rows; i++) {
    for (int j = 0; j < mask.cols; j++) {
      expected.at<uchar>(i, j) = static_cast<uchar>(-mask.at<int>(i, j));
    }
  }
  for (const char* name : {"mask.png", "mask.bmp", "mask.pgm", "MASK.PNG", "mask.tif"}) {
    const fs::path file = scratchFolder() / name;
    ASSERT_TRUE(writeMaskAsImage(file.string(), mask)) << name;
    // IMREAD_UNCHANGED keeps the stored depth and channel count; the default would give three
    // channels and hide a wrong type.
    const cv::Mat back = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), CV_8UC1) << name;
    EXPECT_EQ(cv::countNonZero(back != expected), 0) << name;
  }
  // The same bytes as seen by netpbm, when it is installed.
  const fs::path png = scratchFolder() / "mask.png";
  const fs::path pgm = scratchFolder() / "netpbm.pgm";
  const std::string command = "pngtopam " + png.string() + " > " + pgm.string() + " 2>/dev/null";
  // Without pngtopam the shell returns a nonzero status and this comparison is skipped.
  if (std::system(command.c_str()) == 0) {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    ASSERT_TRUE(readPgm(pgm, width, height, pixels));
    EXPECT_EQ(cv::countNonZero(cv::Mat(height, width, CV_8U, pixels.data()) != expected), 0);
  }
}

TEST(writeMaskAsImage, ZerosAreBlackOnesWhiteAndAnOldFileIsOverwritten) {
  const fs::path file = scratchFolder() / "overwrite.png";
  ASSERT_TRUE(writeMaskAsImage(file.string(), cv::Mat::ones(20, 30, CV_32S)));
  ASSERT_EQ(cv::countNonZero(cv::imread(file.string(), cv::IMREAD_UNCHANGED) != 255), 0);
  // The second image is smaller, 72 pixels after 600, so leftovers of the first would show.
  ASSERT_TRUE(writeMaskAsImage(file.string(), cv::Mat::zeros(8, 9, CV_32S)));
  const cv::Mat back = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
  EXPECT_EQ(back.size(), cv::Size(9, 8));
  EXPECT_EQ(cv::countNonZero(back), 0);
}

TEST(writeMaskAsImage, FailuresAreReportedNotHidden) {
  struct Case {
    std::string filename;
    cv::Mat mask;
  } cases[] = {
      {(scratchFolder() / "no-such-folder" / "m.png").string(), cv::Mat::zeros(4, 4, CV_32S)},
      {(scratchFolder() / "m.nosuchformat").string(), cv::Mat::zeros(4, 4, CV_32S)},
      {(scratchFolder() / "noextension").string(), cv::Mat::zeros(4, 4, CV_32S)},
      {(scratchFolder() / "m.exr").string(), cv::Mat::zeros(4, 4, CV_32S)},  // no 8-bit EXR
      {"/dev/full", cv::Mat::zeros(4, 4, CV_32S)},
      {(scratchFolder() / "float.png").string(), cv::Mat::zeros(4, 4, CV_32F)},
      {(scratchFolder() / "empty.png").string(), cv::Mat(0, 0, CV_32S)},
  };
  for (const Case& k : cases) {
    testing::internal::CaptureStdout();
    const bool written = writeMaskAsImage(k.filename, k.mask);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(written) << k.filename;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(said.rfind("writeMaskAsImage: ", 0), 0U) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
  // A full disk: cv::imwrite would call this a success.
  const fs::path full = scratchFolder() / "full.png";
  // The link gives the always-full device a .png name, so the format is accepted and only the
  // writing can fail. A link left by an aborted run must go first, since create_symlink throws if
  // the name exists. Removing it leaves the device alone.
  fs::remove(full);
  fs::create_symlink("/dev/full", full);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(writeMaskAsImage(full.string(), cv::Mat::zeros(4, 4, CV_32S)));
  EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
  fs::remove(full);
}

}  // namespace
}  // namespace pollendrift
