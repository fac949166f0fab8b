/*
 * Moves matrices between OpenCV and MAT files in both directions. Export converts the matrix to
 * double and writes it as one variable, ending the process on failure; import reports problems on
 * standard output and returns an empty matrix. Import goes over the file in three passes, each
 * with its own open and close: count the variables, check that the headers can be read, then load
 * the data. The chosen array is converted element by element from its stored class to int, and one
 * value that does not fit rejects the whole map. Both directions have to bridge the
 * column-by-column storage of MAT arrays and the row-by-row storage of cv::Mat.
 */
#include "io/bsds_ground_truth.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <type_traits>

#include "common/fatal.hpp"
#include "io/mat_file.hpp"

namespace pollendrift {
namespace {

// Being noreturn, this lets the checks in writeMatrixToMatFile go without a return: the code after
// a check runs only if it passed.
[[noreturn]] void writerFailure(const char* message) { fatalError(message); }

bool isGroundTruthName(const char* name) {
  return name != nullptr &&
         (std::strcmp(name, "Segmentation") == 0 || std::strcmp(name, "labels") == 0);
}

// Converts one stored number to int and returns false, leaving *out untouched, when it does not
// fit. The range is tested before the cast because casting an out-of-range floating-point value is
// undefined behaviour.
template <typename T>
bool toLabel(T value, int* out) {
  // The bounds below are exclusive and lie one beyond the int range, so 2147483647.9 is accepted
  // and truncates to 2147483647. The test is a negated conjunction because NaN fails both
  // comparisons and must end up rejected.
  if constexpr (std::is_floating_point_v<T>) {
    // Truncation toward zero; NaN and values beyond int have no label to become.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
    *out = static_cast<int>(value);
  } else if constexpr (std::is_signed_v<T>) {
    // int8 labels are signed numbers, so sign extension is the intended conversion.
    if (static_cast<std::int64_t>(value) < std::numeric_limits<int>::min() ||
        static_cast<std::int64_t>(value) > std::numeric_limits<int>::max()) {
      return false;
    }
    *out = static_cast<int>(value);  // NOLINT(bugprone-signed-char-misuse)
  } else {
    // Unsigned values are compared as 64-bit unsigned numbers; a cast to a signed type first could
    // turn a huge uint64 into a negative number that passes.
    if (static_cast<std::uint64_t>(value) >
        static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
      return false;
    }
    *out = static_cast<int>(value);
  }
  return true;
}

// answer(i, j) = data[i + j * rows]: the library stores arrays column by column.
template <typename T>
bool copyColumnMajor(const void* data, cv::Mat& answer) {
  const T* values = static_cast<const T*>(data);
  for (int j = 0; j < answer.cols; ++j) {
    for (int i = 0; i < answer.rows; ++i) {
      // Computed in std::size_t so the product is not formed in int. With 3 rows, element (1, 2)
      // is at 1 + 2 * 3 = 7.
      const std::size_t k = static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * answer.rows;
      // Stops at the first value that does not fit, leaving answer partly filled; the caller then
      // discards it.
      if (!toLabel(values[k], &answer.at<int>(i, j))) return false;
    }
  }
  return true;
}

// The label map held by one numeric array, converted from its own class; `what` names the
// variable in the messages.
cv::Mat labelMapFromArray(const mxArray* pa, const std::string& what, const std::string& file) {
  const std::string where = "readBSDSegmentation: " + what + " in " + file;
  const mxClassID cls = mxGetClassID(pa);
  // The numeric classes are consecutive in mxClassID from double to uint64, with char, cell and
  // struct below them. Logical also lies below, so it is tested by name.
  const bool numeric = cls == mxLOGICAL_CLASS || (cls >= mxDOUBLE_CLASS && cls <= mxUINT64_CLASS);
  if (!numeric || mxIsComplex(pa)) {
    std::cout << where << " is not a real numeric array" << std::endl;
    return cv::Mat();
  }
  // A MAT array has at least two dimensions, so dims[0] and dims[1] exist. Further dimensions are
  // ignored, which selects the first page because pages are stored one after another.
  const mwSize* dims = mxGetDimensions(pa);
  const auto intMax = static_cast<mwSize>(std::numeric_limits<int>::max());
  // Dividing avoids a product that could wrap. For 50000 x 50000, 2147483647 / 50000 is 42949,
  // which is less than 50000, so the array is refused although each side fits an int.
  if (dims[0] > intMax || dims[1] > intMax || (dims[1] != 0 && dims[0] > intMax / dims[1])) {
    std::cout << where << " is too large for a label map" << std::endl;
    return cv::Mat();
  }
  const int dims0 = static_cast<int>(dims[0]);
  const int dims1 = static_cast<int>(dims[1]);
  // An array without elements gives the empty matrix with no message, before its data pointer is
  // looked at.
  if (dims0 == 0 || dims1 == 0) return cv::Mat();
  const void* data = mxGetData(pa);
  if (data == nullptr) {
    std::cout << where << " holds no data" << std::endl;
    return cv::Mat();
  }
  cv::Mat answer(dims0, dims1, CV_32S);
  // Stays false for a class without a case below, so that ends in the error message and not in an
  // uninitialised matrix.
  bool ok = false;
  switch (cls) {
    case mxDOUBLE_CLASS:
      ok = copyColumnMajor<double>(data, answer);
      break;
    case mxSINGLE_CLASS:
      ok = copyColumnMajor<float>(data, answer);
      break;
    case mxINT8_CLASS:
      ok = copyColumnMajor<std::int8_t>(data, answer);
      break;
    // Logical elements are one byte each, so they share the uint8 path and become labels 0 and 1.
    case mxLOGICAL_CLASS:
    case mxUINT8_CLASS:
      ok = copyColumnMajor<std::uint8_t>(data, answer);
      break;
    case mxINT16_CLASS:
      ok = copyColumnMajor<std::int16_t>(data, answer);
      break;
    case mxUINT16_CLASS:
      ok = copyColumnMajor<std::uint16_t>(data, answer);
      break;
    case mxINT32_CLASS:
      ok = copyColumnMajor<std::int32_t>(data, answer);
      break;
    case mxUINT32_CLASS:
      ok = copyColumnMajor<std::uint32_t>(data, answer);
      break;
    case mxINT64_CLASS:
      ok = copyColumnMajor<std::int64_t>(data, answer);
      break;
    case mxUINT64_CLASS:
      ok = copyColumnMajor<std::uint64_t>(data, answer);
      break;
    default:
      break;
  }
  if (!ok) {
    std::cout << where << " holds a value that is not an int label" << std::endl;
    return cv::Mat();
  }
  return answer;
}

// BSDS500 files keep their human segmentations in a cell "groundTruth" of structs with the
// fields Segmentation and Boundaries; the first one is taken.
cv::Mat firstGroundTruthSegmentation(const mxArray* groundTruth, const std::string& file) {
  // MAT cell indices count from 0 here, so this is the element the message below calls
  // groundTruth{1}.
  const mxArray* first = mxGetCell(groundTruth, 0);
  const mxArray* segmentation = mxIsStruct(first) ? mxGetField(first, 0, "Segmentation") : nullptr;
  if (segmentation == nullptr) {
    std::cout << "readBSDSegmentation: groundTruth in " << file
              << " is not a cell of structs with a Segmentation field" << std::endl;
    return cv::Mat();
  }
  return labelMapFromArray(segmentation, "groundTruth{1}.Segmentation", file);
}

// The reader opens the file once per pass; each failure has its own one-line report.
MATFile* openForReading(const std::string& file, const char* failure) {
  MATFile* pmat = matOpen(file.c_str(), "r");
  if (pmat == nullptr) std::cout << failure << file << std::endl;
  return pmat;
}

bool closeAfterReading(MATFile* pmat, const std::string& file) {
  if (matClose(pmat) == 0) return true;
  std::cout << "Error closing file " << file << std::endl;
  return false;
}

}  // namespace

void writeMatrixToMatFile(const cv::Mat& matrix, const std::string& variableName,
                          const std::string& fileName) {
  std::cout << "Creating MAT file..." << std::endl;
  MATFile* pmat = matOpen(fileName.c_str(), "w");
  if (pmat == nullptr) writerFailure("writeMatrix: Error creating MAT file ");
  if (matrix.channels() > 1) writerFailure("writeMatrix: number of channels should be equal to 1");
  if (matrix.dims > 2) writerFailure("writeMatrix: the matrix should be two-dimensional");

  const int rows = matrix.rows;
  const int cols = matrix.cols;
  mxArray* pa = mxCreateDoubleMatrix(rows, cols, mxREAL);
  if (pa == nullptr) writerFailure("writeMatrix: Unable to create the mat file");
  cv::Mat asDouble;
  // Converting the whole matrix first lets the copy loop read one element type whatever the input
  // depth.
  matrix.convertTo(asDouble, CV_64F);
  double* data = mxGetPr(pa);
  std::size_t count = 0;
  // Columns form the outer loop so that count runs in MAT storage order: in a matrix of 2 rows,
  // element (0, 1) goes to data[2].
  for (int j = 0; j < cols; ++j) {
    for (int i = 0; i < rows; ++i) data[count++] = asDouble.at<double>(i, j);
  }

  if (matPutVariable(pmat, variableName.c_str(), pa) != 0) {
    writerFailure("writeMatrix: error writing matrix to file");
  }
  // A failed close counts as a failed write, so "Done" appears only after the file was closed
  // successfully.
  if (matClose(pmat) != 0) writerFailure("writeMatrix: could not close the mat file");
  mxDestroyArray(pa);
  std::cout << "Done" << std::endl;
}

cv::Mat readBSDSegmentation(const std::string& file) {
  MATFile* pmat = openForReading(file, "Error opening file ");
  if (pmat == nullptr) return cv::Mat();
  int ndir = 0;
  char** dir = matGetDir(pmat, &ndir);
  if (dir == nullptr) {
    std::cout << "Error reading directory of file " << file << std::endl;
    matClose(pmat);
    return cv::Mat();
  }
  // Only the count ndir is needed from the directory. The list is memory of the MAT library, so it
  // is released with mxFree.
  mxFree(dir);
  if (!closeAfterReading(pmat, file)) return cv::Mat();

  // Header pass: a variable whose header cannot be read makes the file unreadable.
  pmat = openForReading(file, "Error reopening file ");
  if (pmat == nullptr) return cv::Mat();
  for (int k = 0; k < ndir; ++k) {
    const char* name = nullptr;
    mxArray* pa = matGetNextVariableInfo(pmat, &name);
    if (pa == nullptr) {
      std::cout << "Error reading in file " << file << std::endl;
      matClose(pmat);
      return cv::Mat();
    }
    // This pass keeps nothing; the array made for each header is freed at once.
    mxDestroyArray(pa);
  }
  if (!closeAfterReading(pmat, file)) return cv::Mat();

  // Data pass: the first "Segmentation" or "labels" wins; a "groundTruth" cell is kept aside
  // in case neither is there.
  pmat = openForReading(file, "Error reopening file ");
  if (pmat == nullptr) return cv::Mat();
  mxArray* groundTruth = nullptr;
  for (int k = 0; k < ndir; ++k) {
    const char* name = nullptr;
    mxArray* pa = matGetNextVariable(pmat, &name);
    // Unlike in the header pass, a variable that fails to load is skipped, and the search goes on
    // with the next.
    if (pa == nullptr) continue;
    if (!isGroundTruthName(name)) {
      // The first groundTruth array is kept and its ownership moves to this pointer; it must be
      // destroyed on both ways out of the function. A later one of the same name is freed like
      // other variables.
      if (groundTruth == nullptr && std::strcmp(name, "groundTruth") == 0) {
        groundTruth = pa;
      } else {
        mxDestroyArray(pa);
      }
      continue;
    }
    // The first match settles the result: if its conversion fails, the empty matrix is returned
    // and groundTruth is not tried. The labels are copied into the cv::Mat, so the arrays and the
    // file can be released before returning.
    cv::Mat answer = labelMapFromArray(pa, name, file);
    mxDestroyArray(pa);
    mxDestroyArray(groundTruth);
    matClose(pmat);
    return answer;
  }
  cv::Mat answer;
  if (groundTruth != nullptr) answer = firstGroundTruthSegmentation(groundTruth, file);
  mxDestroyArray(groundTruth);
  if (!closeAfterReading(pmat, file)) return cv::Mat();
  return answer;
}

}  // namespace pollendrift
