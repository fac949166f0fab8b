/*
 * Checks both ways between MAT files and OpenCV matrices: reading a label map as CV_32S, and
 * writing a matrix as a double variable. For the reader, a Python script run once per suite fills
 * a shared temporary folder, to which some tests add damaged files. For the writer, scipy loads
 * what was written. What goes to standard output is part of the expected behaviour, so the calls
 * run inside gtest's capture. The last test passes the writer's file to the reader.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "io/bsds_ground_truth.hpp"
#include "io/mat_file.hpp"
#include "support/files_and_commands.hpp"
#include "support/shared_data.hpp"

namespace pollendrift {
namespace {

using testing_support::haveScipy;
using testing_support::readFile;
using testing_support::runPython;
using testing_support::TempDir;
using testing_support::writeFile;

// MAT files made by scipy.io.savemat in the layouts our reader has to understand.
const char* kFixtureScript = R"PY(
import numpy as np, scipy.io as sio, scipy.sparse as sp
def save(name, d, z=False, fmt='5'):
    sio.savemat(name, d, do_compression=z, format=fmt)
u16 = np.array([[1, 2, 3, 65535], [5, 6, 7, 8], [9, 10, 11, 12]], dtype=np.uint16)
save('labels.mat', {'labels': np.array([[1.9, 2, 3], [4, -1.5, 6]])})
save('labels_v4.mat', {'labels': np.array([[1.9, 2, 3], [4, -1.5, 6]])}, fmt='4')
save('seg_u16.mat', {'Segmentation': u16})
save('seg_u16_z.mat', {'Segmentation': u16}, True)
save('seg_then_labels.mat', {'other': 'x', 'Segmentation': np.uint16([[1, 2], [3, 4]]),
                             'labels': np.array([[7., 8], [9, 10]])})
save('labels_then_seg.mat', {'labels': np.array([[7., 8], [9, 10]]),
                             'Segmentation': np.uint16([[1, 2], [3, 4]])})
save('lower.mat', {'segmentation': u16})
save('seg_int32.mat', {'Segmentation': np.int32([[-5, 7], [100000, 0]])})
save('seg_double.mat', {'Segmentation': np.array([[1.5, 2.7], [-3.2, 4]])})
save('labels_uint8.mat', {'labels': np.uint8([[0, 255]])})
save('labels_single.mat', {'labels': np.float32([[2.5, -7.9]])})
save('labels_int64.mat', {'labels': np.int64([[-(2**31), 2**31 - 1]])})
save('seg_bool.mat', {'Segmentation': np.array([[True, False]])})
save('seg_3d.mat', {'Segmentation': np.arange(12, dtype=np.uint16).reshape(2, 3, 2)})
save('seg_char.mat', {'Segmentation': 'abc'})
cell = np.empty((1, 2), dtype=object); cell[0, 0] = np.uint16([[1]]); cell[0, 1] = 2.0
save('labels_cell.mat', {'labels': cell})
save('seg_struct.mat', {'Segmentation': {'a': 1.0}})
save('seg_complex.mat', {'Segmentation': np.array([[1 + 2j, 3]])})
save('labels_sparse.mat', {'labels': sp.csc_matrix(np.array([[1.0, 0], [0, 2]]))})
save('labels_nan.mat', {'labels': np.array([[1.0, np.nan]])})
save('labels_huge.mat', {'labels': np.array([[1.0, 1e12]])})
save('labels_uint64_huge.mat', {'labels': np.uint64([[1, 2**40]])})
save('empty_labels.mat', {'labels': np.zeros((0, 0))})
gt = np.empty((1, 2), dtype=object)
gt[0, 0] = {'Segmentation': np.uint16([[1, 1, 2], [3, 3, 2]]),
            'Boundaries': np.array([[0, 1, 1], [1, 1, 1]], dtype=bool)}
gt[0, 1] = {'Segmentation': np.uint16([[9, 9, 9], [9, 9, 9]]),
            'Boundaries': np.zeros((2, 3), dtype=bool)}
save('gt.mat', {'groundTruth': gt}, True)
save('gt_and_labels.mat', {'groundTruth': gt, 'labels': np.array([[5.0]])})
wrong = np.empty((1, 1), dtype=object); wrong[0, 0] = np.array([[1.0]])
save('gt_wrong.mat', {'groundTruth': wrong})
print('ok')
)PY";

// Inside its tests the fixture's own name hides the function of the same name, so calls must be
// spelled pollendrift::readBSDSegmentation.
class readBSDSegmentation : public ::testing::Test {
 protected:
  // Runs once, before the first test. The script prints ok as its last act, so a Python exception
  // in any earlier save leaves made_ false, and SetUp then fails each test instead of letting it
  // read a half-filled folder.
  static void SetUpTestSuite() {
    if (!haveScipy()) return;
    dir_ = new TempDir();
    made_ = runPython(*dir_, kFixtureScript) == "ok\n";
  }
  static void TearDownTestSuite() {
    // Deleting a null pointer does nothing, which covers the early return in SetUpTestSuite when
    // scipy is absent.
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!haveScipy()) GTEST_SKIP() << "/usr/bin/python3 with numpy and scipy is not installed";
    ASSERT_TRUE(made_) << "scipy could not write the fixture files";
  }
  // Needs dir_ to be set. SetUp sees to that, as a skip or a failed ASSERT there keeps the test
  // body from running.
  static std::string file(const std::string& name) { return dir_->file(name); }

  static TempDir* dir_;
  static bool made_;
};
TempDir* readBSDSegmentation::dir_ = nullptr;
bool readBSDSegmentation::made_ = false;

// Values go row by row: in ints(2, 3, {1, 2, 3, 4, -1, 6}) the 4 is at (1, 0). The inner cv::Mat
// only points into the vector, which dies on return, so the clone is what makes the result own its
// data. The vector must hold rows * cols values.
cv::Mat ints(int rows, int cols, std::vector<int> values) {
  return cv::Mat(rows, cols, CV_32S, values.data()).clone();
}

struct ReadCase {
  const char* file;
  cv::Mat expected;     // empty: the reader must give the empty matrix
  const char* message;  // a text standard output must hold; "" for no output at all
};

// The table fixes the reader's choices. Of labels and Segmentation the one stored first wins (1 to
// 4 against 7 to 10), but labels beats a groundTruth stored before it (5). Names are
// case-sensitive, so lower.mat gives nothing, silently. Of a 3-D array the first plane is kept:
// element (i, j, 0) of the 2 x 3 x 2 fixture is 6i + 2j, hence 0, 2, 4, 6, 8, 10.
TEST_F(readBSDSegmentation, ReadsEveryLayoutAsItsLabelMap) {
  // Fractions are cut toward zero, so 1.9 becomes 1 and -7.9 becomes -7. A uint16 65535 must not
  // turn into -1. Values outside int, such as 1e12 or 2^40, and NaN refuse the whole array rather
  // than being clamped.
  const std::vector<ReadCase> cases = {
      {"labels.mat", ints(2, 3, {1, 2, 3, 4, -1, 6}), ""},
      {"labels_v4.mat", ints(2, 3, {1, 2, 3, 4, -1, 6}), ""},  // MAT level 4
      {"seg_u16.mat", ints(3, 4, {1, 2, 3, 65535, 5, 6, 7, 8, 9, 10, 11, 12}), ""},
      {"seg_u16_z.mat", ints(3, 4, {1, 2, 3, 65535, 5, 6, 7, 8, 9, 10, 11, 12}), ""},
      {"seg_then_labels.mat", ints(2, 2, {1, 2, 3, 4}), ""},
      {"labels_then_seg.mat", ints(2, 2, {7, 8, 9, 10}), ""},
      {"lower.mat", cv::Mat(), ""},
      // Other numeric classes are converted from what they really are.
      {"seg_int32.mat", ints(2, 2, {-5, 7, 100000, 0}), ""},
      {"seg_double.mat", ints(2, 2, {1, 2, -3, 4}), ""},
      {"labels_uint8.mat", ints(1, 2, {0, 255}), ""},
      {"labels_single.mat", ints(1, 2, {2, -7}), ""},
      {"labels_int64.mat", ints(1, 2, {-2147483647 - 1, 2147483647}), ""},
      {"seg_bool.mat", ints(1, 2, {1, 0}), ""},
      {"seg_3d.mat", ints(2, 3, {0, 2, 4, 6, 8, 10}), ""},
      {"empty_labels.mat", cv::Mat(), ""},
      // BSDS500 layout: the first human segmentation.
      {"gt.mat", ints(2, 3, {1, 1, 2, 3, 3, 2}), ""},
      {"gt_and_labels.mat", ints(1, 1, {5}), ""},
      // Nothing that is not a real numeric array is read as one.
      {"seg_char.mat", cv::Mat(), "readBSDSegmentation: Segmentation in "},
      {"labels_cell.mat", cv::Mat(), "readBSDSegmentation: labels in "},
      {"seg_struct.mat", cv::Mat(), "is not a real numeric array"},
      {"seg_complex.mat", cv::Mat(), "is not a real numeric array"},
      {"labels_sparse.mat", cv::Mat(), "is not a real numeric array"},
      {"labels_nan.mat", cv::Mat(), "holds a value that is not an int label"},
      {"labels_huge.mat", cv::Mat(), "holds a value that is not an int label"},
      {"labels_uint64_huge.mat", cv::Mat(), "holds a value that is not an int label"},
      {"gt_wrong.mat", cv::Mat(), "is not a cell of structs with a Segmentation field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // gtest allows one capture of standard output at a time, so it is closed before the
    // assertions, where an ASSERT could leave the function with it still open.
    testing::internal::CaptureStdout();
    const cv::Mat got = pollendrift::readBSDSegmentation(file(c.file));
    const std::string out = testing::internal::GetCapturedStdout();
    if (std::string(c.message).empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    if (c.expected.empty()) {
      EXPECT_TRUE(got.empty());
    } else {
      // Type and size come first because comparing matrices of different shapes would throw. The
      // comparison yields a mask that is nonzero where elements differ, so a count of 0 means
      // equal.
      ASSERT_EQ(got.type(), CV_32S);
      ASSERT_EQ(got.size(), c.expected.size());
      EXPECT_EQ(cv::countNonZero(got != c.expected), 0) << got;
    }
  }
}

// The output is compared whole: a missing file gets this single line, whereas the malformed files
// below also get a matOpen line with the reason.
TEST_F(readBSDSegmentation, MissingFileIsReportedAndGivesEmpty) {
  const std::string missing = file("no-such-file.mat");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(pollendrift::readBSDSegmentation(missing).empty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error opening file " + missing + "\n");
}

// Byte offset of the first occurrence of `needle` in `hay`.
std::size_t offsetOf(const std::string& hay, const std::string& needle) {
  const std::size_t at = hay.find(needle);
  EXPECT_NE(at, std::string::npos);
  return at;
}

TEST_F(readBSDSegmentation, MalformedFilesAreRefusedBeforeAnythingIsAllocated) {
  const std::string good = readFile(file("seg_u16.mat"));
  // The dimensions sub-element of the uncompressed 3 x 4 array: tag (5, 8), then 3 and 4.
  const std::string dimsTag("\x05\0\0\0\x08\0\0\0\x03\0\0\0\x04\0\0\0", 16);
  // The tag takes 8 bytes, so the two dimensions themselves start at dims + 8, rows first.
  const std::size_t dims = offsetOf(good, dimsTag);

  std::string hugeDims = good;  // 100000 x 100000 uint16 in a file of a few hundred bytes
  // Low byte first, a0 86 01 00 is 0x000186a0 = 100000. The explicit length 8 is needed because
  // the literal holds NUL bytes, at which a plain conversion to std::string would stop.
  hugeDims.replace(dims + 8, 8, std::string("\xa0\x86\x01\0\xa0\x86\x01\0", 8));
  // The variable's tag still declares its full size, so its content now runs past the end of the
  // file.
  std::string truncated = good.substr(0, good.size() - 10);
  std::string hugeTag = good;  // the variable claims 2 GB
  // The first variable's tag follows the 128-byte file header: 4 bytes of type, then the size
  // overwritten here with 0x7fffffff.
  hugeTag.replace(128 + 4, 4, std::string("\xff\xff\xff\x7f", 4));

  // A compressed variable whose inflated tag claims 2 GB of content, a 1e9-element cell, and a
  // function handle of 2^25 x 768 elements in a few bytes (found by fuzz_bsds_ground_truth:
  // matio allocated a 206 GB handle array for it), and an empty variable followed by an array
  // header of -2 x 251 elements, which matio read as the variable's (8.6 TB; found the same way).
  int status = 0;
  // hdr is 116 + 8 + 2 + 2 = 128 bytes. el pads before it takes the length, so the name labels is
  // stored with size 8, not 6. In bomb.mat the inflated content is 8 + 64 = 72 bytes while its tag
  // claims 0x7ffffff0. In headless.mat the variable's tag says size 0, and the array header lies
  // after it, outside the variable.
  runPython(*dir_, R"PY(
import zlib, struct
hdr = b'MATLAB 5.0 MAT-file'.ljust(116, b' ') + b'\0' * 8 + struct.pack('<H', 0x0100) + b'IM'
body = zlib.compress(struct.pack('<II', 14, 0x7ffffff0) + b'\0' * 64)
open('bomb.mat', 'wb').write(hdr + struct.pack('<II', 15, len(body)) + body)
def el(t, data):
    data += b'\0' * (-len(data) % 8)
    return struct.pack('<II', t, len(data)) + data
cell = el(6, struct.pack('<II', 1, 0)) + el(5, struct.pack('<ii', 1, 10**9)) + el(1, b'labels')
open('cell.mat', 'wb').write(hdr + el(14, cell))
func = el(6, struct.pack('<II', 16, 0)) + el(5, struct.pack('<ii', 2**25, 768)) + el(1, b'labels')
open('function.mat', 'wb').write(hdr + el(14, func))
head = el(6, struct.pack('<II', 6, 0)) + el(5, struct.pack('<ii', -2, 251)) + el(1, b'labels')
open('headless.mat', 'wb').write(hdr + struct.pack('<II', 14, 0) + head + el(9, b'\0' * 8))
)PY",
            &status);
  // Without these four files the loop below would meet missing files instead of malformed ones.
  ASSERT_EQ(status, 0);
  const std::string bombPath = file("bomb.mat");
  const std::string cellPath = file("cell.mat");

  const std::vector<std::pair<std::string, std::string>> files = {{"huge_dims.mat", hugeDims},
                                                                  {"truncated.mat", truncated},
                                                                  {"huge_tag.mat", hugeTag},
                                                                  {"text.mat", "1 2 3\n"},
                                                                  {"empty.mat", ""}};
  std::vector<std::string> paths = {bombPath, cellPath, file("function.mat"), file("headless.mat")};
  for (const auto& [name, bytes] : files) {
    writeFile(file(name), bytes);
    paths.push_back(file(name));
  }
  // Each refusal has to give two lines: one from matOpen with the path and a reason, and the
  // reader's own. The wording of the reason is left open here.
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(pollendrift::readBSDSegmentation(path).empty());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("matOpen: " + path + ": "), std::string::npos) << out;
    EXPECT_NE(out.find("Error opening file " + path + "\n"), std::string::npos) << out;
  }
}

TEST_F(readBSDSegmentation, SurvivesEveryOneByteMutationOfASmallFile) {
  // Each byte of a small valid file in turn set to 0xff and to 0x7f: the reader must come back
  // with either nothing or a label map no larger than the one stored.
  const std::string good = readFile(file("seg_u16.mat"));
  const std::string path = file("mutated.mat");
  for (std::size_t k = 0; k < good.size(); ++k) {
    // In the top byte of a 32-bit size, 0xff makes the number negative when taken as signed, while
    // 0x7f leaves it positive but close to 2^31, so a check for only one of the two is not enough.
    for (const char value : {'\xff', '\x7f'}) {
      std::string bad = good;
      bad[k] = value;
      writeFile(path, bad);
      testing::internal::CaptureStdout();
      const cv::Mat got = pollendrift::readBSDSegmentation(path);
      testing::internal::GetCapturedStdout();
      // 12 is the stored 3 x 4, and an empty result counts 0. The labels are not compared, since a
      // changed data byte is still a valid file with another label in it.
      EXPECT_LE(got.total(), 12u) << "byte " << k;
    }
  }
}

TEST_F(readBSDSegmentation, RealBsdsGroundTruthMatchesScipy) {
  const std::string real = testing_support::sharedData("bsds/groundTruth/12003.mat");
  POLLENDRIFT_SKIP_WITHOUT(real);
  int status = 0;
  // scipy reduces the map to its shape, its extremes and a sum weighted by row-major position.
  // Swapping two unequal labels a and b at positions p and q changes that sum by (a - b)(q - p),
  // which is never 0, while extremes and a plain sum would not notice. The cast to int64 comes
  // before the product so that it cannot wrap in the file's narrower type.
  std::istringstream expected(runPython(*dir_, R"PY(
import scipy.io as sio, numpy as np
s = sio.loadmat(')PY" + real + R"PY(')['groundTruth'][0, 0]['Segmentation'][0, 0].astype(np.int64)
w = np.arange(s.size, dtype=np.int64).reshape(s.shape)
print(s.shape[0], s.shape[1], s.min(), s.max(), int((s * w).sum()))
)PY",
                                        &status));
  // Has to precede the parsing: with no output to read, the variables below would stay unset.
  ASSERT_EQ(status, 0);
  int rows, cols, lo, hi;
  long long weighted;
  expected >> rows >> cols >> lo >> hi >> weighted;

  testing::internal::CaptureStdout();
  const cv::Mat got = pollendrift::readBSDSegmentation(real);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(got.type(), CV_32S);
  ASSERT_EQ(got.rows, rows);
  ASSERT_EQ(got.cols, cols);
  double gotMin, gotMax;
  cv::minMaxLoc(got, &gotMin, &gotMax);
  EXPECT_EQ(gotMin, lo);
  EXPECT_EQ(gotMax, hi);
  // Same weights as w in the script: the element at (i, j) counts i * cols + j times, so in a map
  // of 3 columns (1, 2) weighs 5.
  long long sum = 0;
  for (int i = 0; i < got.rows; ++i) {
    for (int j = 0; j < got.cols; ++j)
      sum += static_cast<long long>(got.at<int>(i, j)) * (i * cols + j);
  }
  EXPECT_EQ(sum, weighted);
}

class writeMatrixToMatFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveScipy()) GTEST_SKIP() << "/usr/bin/python3 with numpy and scipy is not installed";
  }
  // A member, not a static: every test gets a fresh folder, unlike the shared one of the reader's
  // suite.
  TempDir dir_;
};

TEST_F(writeMatrixToMatFile, ScipyLoadsTheSameDoubleMatrixFromAVersion5File) {
  const std::string path = dir_.file("m.mat");
  cv::Mat m = (cv::Mat_<float>(2, 3) << 1, 2, 3, 4, 5, 6);
  testing::internal::CaptureStdout();
  pollendrift::writeMatrixToMatFile(m, "M", path);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Creating MAT file...\nDone\n");

  const std::string out = runPython(dir_,
                                    R"PY(
import scipy.io as sio
d = sio.loadmat(')PY" + path + R"PY(')
m = d['M']
print(sio.matlab.matfile_version(')PY" + path +
                                        R"PY('), sorted(k for k in d if not k.startswith('__')))
print(m.dtype, m.shape, m.flatten(order='F').tolist())
)PY");
  // flatten(order='F') walks down the columns, so rows 1 2 3 and 4 5 6 print as 1, 4, 2, 5, 3, 6.
  // A writer that copied OpenCV's row order unchanged would print another sequence. scipy reports
  // a version 5 file as (1, 0).
  EXPECT_EQ(out, "(1, 0) ['M']\nfloat64 (2, 3) [1.0, 4.0, 2.0, 5.0, 3.0, 6.0]\n");
}

// The double case would show a detour through float, which cannot hold 0.1234567890123 exactly or
// -1e300 at all. For the empty matrix the script prints the shape, as its list would be just [].
// All cases write to the same path, so an existing file must be replaced.
TEST_F(writeMatrixToMatFile, OtherDepthsAreConvertedFromTheirOwn) {
  struct Case {
    cv::Mat matrix;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {(cv::Mat_<uchar>(1, 2) << 200, 7), "[[200.0, 7.0]]"},
      {(cv::Mat_<int>(1, 2) << -7, 2000000000), "[[-7.0, 2000000000.0]]"},
      {(cv::Mat_<double>(1, 2) << 0.1234567890123, -1e300), "[[0.1234567890123, -1e+300]]"},
      {(cv::Mat_<short>(2, 1) << -3, 4), "[[-3.0], [4.0]]"},
      {cv::Mat(0, 0, CV_32F), "(0, 0)"},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.file("d.mat");
    testing::internal::CaptureStdout();
    pollendrift::writeMatrixToMatFile(c.matrix, "values", path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Creating MAT file...\nDone\n");
    const std::string out = runPython(dir_, R"PY(
import scipy.io as sio
m = sio.loadmat(')PY" + path + R"PY(')['values']
print(m.dtype, m.shape if m.size == 0 else m.tolist())
)PY");
    EXPECT_EQ(out, std::string("float64 ") + c.expected + "\n");
  }
}

// The writer's messages go to standard output; the death tests send it to standard error so
// that the message can be matched.
void writeWithStdoutOnStderr(const cv::Mat& m, const std::string& name, const std::string& path) {
  // The swap is not undone. It happens inside EXPECT_EXIT, whose statement runs in a child
  // process, so the std::cout of the test program itself keeps its buffer.
  std::cout.rdbuf(std::cerr.rdbuf());
  pollendrift::writeMatrixToMatFile(m, name, path);
}

// On failure the writer ends the process rather than returning, so each case needs a child
// process. The three cases fail at successive stages: the channel check, creating the file, and
// storing a variable under an invalid name. None needs Python, hence no fixture.
TEST(writeMatrixToMatFileDeathTest, FailuresEndWithStatusOne) {
  TempDir dir;
  const cv::Mat one(2, 2, CV_32F, cv::Scalar(1));
  EXPECT_EXIT(writeWithStdoutOnStderr(cv::Mat(2, 2, CV_32FC3), "M", dir.file("c.mat")),
              testing::ExitedWithCode(1),
              "Creating MAT file...\nwriteMatrix: number of channels should be equal to 1\n");
  EXPECT_EXIT(writeWithStdoutOnStderr(one, "M", dir.file("no/such/folder/x.mat")),
              testing::ExitedWithCode(1), "writeMatrix: Error creating MAT file \n");
  EXPECT_EXIT(writeWithStdoutOnStderr(one, "1 bad name", dir.file("n.mat")),
              testing::ExitedWithCode(1), "writeMatrix: error writing matrix to file\n");
}

TEST_F(writeMatrixToMatFile, ReadBackThroughOurReaderAsLabels) {
  const std::string path = dir_.file("labels.mat");
  cv::Mat m = (cv::Mat_<float>(2, 2) << 1.9f, -2.5f, 3, 4);
  testing::internal::CaptureStdout();
  // The name must be one the reader looks for. The values pass through double unchanged and are
  // cut only on reading: 1.9 to 1 and -2.5 to -2.
  pollendrift::writeMatrixToMatFile(m, "labels", path);
  const cv::Mat got = pollendrift::readBSDSegmentation(path);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(got.size(), cv::Size(2, 2));
  EXPECT_EQ(cv::countNonZero(got != ints(2, 2, {1, -2, 3, 4})), 0);
}

}  // namespace
}  // namespace pollendrift
