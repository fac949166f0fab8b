/*
 * Pins down the text format that writeMatrixToFile produces and readMatrixFromFile accepts. Two
 * helpers wrap the calls, so the tests can compare what is printed to standard output as well as
 * the file or the matrix. The tests go from exact written text, through round trips and hand-made
 * inputs, to faulty files, and end by exchanging files with NumPy through a Python script. Each
 * test works in its own TempDir, so none depends on files left by another.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "io/matrix_text_files.hpp"
#include "support/files_and_commands.hpp"

namespace pollendrift {
namespace {

using testing_support::haveScipy;
using testing_support::readFile;
using testing_support::runPython;
using testing_support::TempDir;
using testing_support::writeFile;

// The writer reports on standard output, so the capture has to surround the call. GoogleTest
// allows one stdout capture at a time: neither this helper nor readQuietly may be called while
// another capture is open.
std::string writeAndCapture(const std::string& path, const cv::Mat& m) {
  testing::internal::CaptureStdout();
  writeMatrixToFile(path, m);
  return testing::internal::GetCapturedStdout();
}

// Without `out` the printed text is dropped, which suits calls whose result is checked through the
// matrix alone.
cv::Mat readQuietly(const std::string& path, std::string* out = nullptr) {
  testing::internal::CaptureStdout();
  cv::Mat m = readMatrixFromFile(path);
  const std::string printed = testing::internal::GetCapturedStdout();
  if (out != nullptr) *out = printed;
  return m;
}

TEST(writeMatrixToFile, WritesBlankSeparatedRowsWithSixDigits) {
  TempDir dir;
  const std::string path = dir.file("m.txt");
  cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0.5, -2, 0.25, 0, 100);
  EXPECT_EQ(writeAndCapture(path, m), path + "\n");
  EXPECT_EQ(readFile(path), "1 0.5 -2\n0.25 0 100\n");

  // Six significant digits, not six decimals: 3.14159265 becomes 3.14159, and -123456789 no longer
  // fits and turns into -1.23457e+08.
  cv::Mat g = (cv::Mat_<double>(1, 5) << 1e-05, 2.5e+06, 3.14159265, -123456789, 0.1);
  writeAndCapture(path, g);
  EXPECT_EQ(readFile(path), "1e-05 2.5e+06 3.14159 -1.23457e+08 0.1\n");
}

// The three writes share one path, so the test also requires each write to replace the earlier
// content. The uchar case must give the number 255, not the character with that code.
TEST(writeMatrixToFile, OtherDepthsAreWrittenFromTheirOwnValues) {
  TempDir dir;
  const std::string path = dir.file("d.txt");
  writeAndCapture(path, (cv::Mat_<float>(1, 2) << 0.1f, -2.5f));
  EXPECT_EQ(readFile(path), "0.1 -2.5\n");
  writeAndCapture(path, (cv::Mat_<uchar>(2, 1) << 255, 3));
  EXPECT_EQ(readFile(path), "255\n3\n");
  writeAndCapture(path, (cv::Mat_<int>(1, 2) << -3, 40));
  EXPECT_EQ(readFile(path), "-3 40\n");

  const std::string other = dir.file("c.txt");
  // The path is printed before the refusal, and a refused matrix must leave no file behind. The
  // elements are never set because only the channel count matters here.
  EXPECT_EQ(writeAndCapture(other, cv::Mat(2, 2, CV_64FC2)),
            other + "\nwriteMatrixToFile: the matrix should have one channel and two dimensions\n");
  EXPECT_FALSE(std::filesystem::exists(other));
  // Nothing creates the folder no/folder inside the fresh TempDir, so opening the file for writing
  // fails.
  const std::string bad = dir.file("no/folder/m.txt");
  EXPECT_EQ(writeAndCapture(bad, cv::Mat(1, 1, CV_64F, cv::Scalar(1))),
            bad + "\nwriteMatrixToFile: cannot create " + bad + "\n");
}

TEST(readMatrixFromFile, ReadsWhatIsWrittenAndToleratesBlanks) {
  TempDir dir;
  const std::string path = dir.file("r.txt");
  const cv::Mat expected = (cv::Mat_<double>(2, 3) << 1, 0.5, -2, 0.25, 0, 100);
  const std::vector<std::string> texts = {
      "1 0.5 -2\n0.25 0 100\n",          // as written
      "1 0.5 -2\n0.25 0 100",            // no final line feed
      "  1   0.5 -2  \n0.25 0  100 \n",  // extra blanks
      "1 0.5 -2\r\n0.25 0 100\r\n",      // Windows line ends
  };
  for (const auto& text : texts) {
    writeFile(path, text);
    std::string out;
    const cv::Mat got = readQuietly(path, &out);
    EXPECT_EQ(out, "");
    // Type and size are asserted because cv::norm throws on matrices that differ in either. All
    // six values are exact in binary floating point, so the norm can be required to be exactly
    // zero.
    ASSERT_EQ(got.type(), CV_64F);
    ASSERT_EQ(got.size(), expected.size()) << text;
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0) << text;
  }

  // Values come back as six-digit text parsed to the nearest float.
  cv::Mat pi = (cv::Mat_<double>(1, 2) << 3.14159265358979, 1.0 / 3.0);
  writeAndCapture(path, pi);
  const cv::Mat back = readQuietly(path);
  // The expected value goes through float as well: 3.14159f widened to double is not the double
  // 3.14159, so comparing with a plain double literal would fail.
  EXPECT_EQ(back.at<double>(0, 0), static_cast<double>(3.14159f));
  EXPECT_EQ(back.at<double>(0, 1), static_cast<double>(0.333333f));
}

TEST(readMatrixFromFile, LongLinesAreReadWhole) {
  TempDir dir;
  const std::string path = dir.file("wide.txt");
  cv::Mat wide(2, 5000, CV_64F);
  cv::randu(wide, -1000, 1000);
  writeAndCapture(path, wide);
  // The position of the first line feed is the length of row one, which proves that the line
  // really is longer than 20000 characters.
  ASSERT_GT(readFile(path).find('\n'), 20000u);
  const cv::Mat got = readQuietly(path);
  ASSERT_EQ(got.size(), wide.size());
  // Below 1000 in size, six digits leave an error of at most about 0.0005, and rounding to float
  // adds far less, so 0.01 is a loose bound.
  EXPECT_LT(cv::norm(got, wide, cv::NORM_INF), 0.01);
}

TEST(readMatrixFromFile, EmptyMissingAndMalformedFilesGiveTheEmptyMatrix) {
  TempDir dir;
  struct Case {
    const char* text;
    const char* message;  // "" for none
  };
  // Row lengths are measured against the first line, and lines count from 1. A blank line in the
  // middle is a row of 0 values, a number with trailing letters is no number, and a tab does not
  // separate, so "1\t2" is a single bad token.
  const std::vector<Case> cases = {
      {"", ""},
      {"1 2\n3\n", "readMatrixFromFile: line 2 of "},
      {"1 2\n3 4 5\n", "holds 3 values, the first line 2"},
      {"1 2\n\n3 4\n", "holds 0 values, the first line 2"},
      {"1 x 3\n", "readMatrixFromFile: line 1 of "},
      {"1 2\n3 12abc\n", "line 2 of "},
      {"1\t2\n", "holds a token that is not a number"},
  };
  const std::string path = dir.file("bad.txt");
  for (const auto& c : cases) {
    writeFile(path, c.text);
    std::string out;
    const cv::Mat got = readQuietly(path, &out);
    EXPECT_TRUE(got.empty()) << c.text;
    if (std::string(c.message).empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
      // Exactly one line feed means one message per file, however much of the file is wrong.
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
  }
  // A missing file is treated like an empty one: empty matrix and no message.
  std::string out;
  EXPECT_TRUE(readQuietly(dir.file("missing.txt"), &out).empty());
  EXPECT_EQ(out, "");
}

TEST(readMatrixFromFile, InteroperatesWithNumpyTextFiles) {
  if (!haveScipy()) GTEST_SKIP() << "/usr/bin/python3 with numpy and scipy is not installed";
  TempDir dir;
  cv::Mat ours = (cv::Mat_<double>(3, 2) << 1, -0.5, 1e-05, 2.5e+06, 123.456, 0);
  writeAndCapture(dir.file("ours.txt"), ours);
  int status = 0;
  // The script uses bare file names, so it relies on running inside `dir`, where the C++ side
  // writes ours.txt and later looks for NumPy's output.
  const std::string out = runPython(dir, R"PY(
import numpy as np
a = np.loadtxt('ours.txt', ndmin=2)
print(a.shape, a.flatten().tolist())
b = np.array([[1.0, -2.25, 3e-7], [np.pi, 1e6, -0.0]])
np.savetxt('numpy.txt', b, delimiter=' ')
np.savetxt('numpy_int.txt', np.array([[1, 2, 3]]), fmt='%d')
)PY",
                                    &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(out, "(3, 2) [1.0, -0.5, 1e-05, 2500000.0, 123.456, 0.0]\n");

  const cv::Mat fromNumpy = readQuietly(dir.file("numpy.txt"));
  // cv::Size takes the width first: 3 columns, 2 rows.
  ASSERT_EQ(fromNumpy.size(), cv::Size(3, 2));
  const double expected[] = {1.0, -2.25, 3e-7, 3.14159265358979, 1e6, -0.0};
  for (int k = 0; k < 6; ++k) {
    // savetxt writes many more digits than six, but the reader still rounds to float. The index k
    // runs along the rows: k = 4 is row 1, column 1, the value 1e6.
    EXPECT_EQ(fromNumpy.at<double>(k / 3, k % 3),
              static_cast<double>(static_cast<float>(expected[k])));
  }
  const cv::Mat ints = readQuietly(dir.file("numpy_int.txt"));
  ASSERT_EQ(ints.size(), cv::Size(3, 1));
  EXPECT_EQ(ints.at<double>(0, 2), 3.0);
}

}  // namespace
}  // namespace pollendrift
