// readMatrixFromFile on arbitrary file contents: a CV_64F matrix, empty or with at least one row
// and one column.
#include <cstdint>
#include <opencv2/core.hpp>

#include "fuzz/fuzz_support.hpp"
#include "io/matrix_text_files.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pollendrift::fuzzing::silenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = pollendrift::fuzzing::writeInput("matrix.txt", data, size);
  const cv::Mat m = pollendrift::readMatrixFromFile(path);
  if (m.type() != CV_64F) pollendrift::fuzzing::broken("the matrix is not CV_64F");
  if (!m.empty() && (m.rows < 1 || m.cols < 1 || m.dims != 2)) {
    pollendrift::fuzzing::broken("a non-empty matrix without rows or columns");
  }
  return 0;
}
