// Every writer of user files in io/ replaces its target atomically: a full disk or a rename that
// is refused leaves the old file (or the folder in the way) as it was, and no temporary file.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <opencv2/core.hpp>
#include <optional>
#include <set>
#include <string>

#include "io/mask_output.hpp"
#include "io/mat_file.hpp"
#include "io/matrix_text_files.hpp"
#include "support/files_and_commands.hpp"
#include "support/full_disk.hpp"

namespace pollendrift {
namespace {

namespace fs = std::filesystem;
using testing_support::FullDisk;
using testing_support::namesIn;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// A matrix larger than the full disk lets through in any of the formats (noise, so that the
// PNG stays large), while the writers' one-line messages still fit.
constexpr rlim_t kRoom = 1024;
cv::Mat noise() {
  cv::Mat m(64, 64, CV_32S);
  cv::RNG rng(7);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}
const cv::Mat kMask = noise();

bool writeMat(const std::string& target) {
  MATFile* mfp = matOpen(target.c_str(), "w");
  if (mfp == nullptr) return false;
  mxArray* pa = mxCreateDoubleMatrix(64, 64, mxREAL);
  const bool put = matPutVariable(mfp, "labels", pa) == 0;
  mxDestroyArray(pa);
  return matClose(mfp) == 0 && put;
}

TEST(atomicWriters, AFailedWriteLeavesTheOldFileOrTheFolderInTheWay) {
  struct Writer {
    const char* name;
    const char* file;
    // Writes `kMask` to the target; true when the writer says it succeeded.
    std::function<bool(const std::string&)> write;
  };
  const Writer writers[] = {
      {"writeMaskAsImage", "mask.png",
       [](const std::string& target) {
         testing::internal::CaptureStdout();  // one line when it fails
         const bool written = writeMaskAsImage(target, kMask);
         testing::internal::GetCapturedStdout();
         return written;
       }},
      {"writeMatrixToFile", "matrix.txt",
       [](const std::string& target) {
         testing::internal::CaptureStdout();
         writeMatrixToFile(target, kMask);
         // The file name, and a second line only when the write failed.
         const std::string said = testing::internal::GetCapturedStdout();
         return said == target + "\n";
       }},
      {"matOpen / matPutVariable / matClose", "labels.mat", writeMat},
  };
  for (const Writer& w : writers) {
    for (const bool fullDisk : {true, false}) {
      SCOPED_TRACE(std::string(w.name) + (fullDisk ? ", full disk" : ", a folder in the way"));
      TempDir dir;
      const std::string target = dir.file(w.file);
      if (fullDisk) {
        writeFile(target, "the old file");
      } else {
        fs::create_directory(target);
        writeFile(target + "/inside", "kept");
      }
      const std::set<std::string> before = namesIn(dir.path());
      bool written = true;
      {
        std::optional<FullDisk> full;
        if (fullDisk) full.emplace(kRoom);
        written = w.write(target);
      }
      EXPECT_FALSE(written);
      EXPECT_EQ(namesIn(dir.path()), before) << "a temporary file was left";
      if (fullDisk) {
        EXPECT_EQ(readFile(target), "the old file");
      } else {
        EXPECT_EQ(readFile(target + "/inside"), "kept");
      }
      // Once there is room, the same write replaces the file whole.
      if (fullDisk) {
        EXPECT_TRUE(w.write(target));
        EXPECT_EQ(namesIn(dir.path()), before);
        EXPECT_GT(fs::file_size(target), kRoom);
      }
    }
  }
}

}  // namespace
}  // namespace pollendrift
