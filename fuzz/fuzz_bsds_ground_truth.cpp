// readBSDSegmentation on arbitrary MAT files, then a walk of every variable through the MAT-file
// layer (data, cells, struct fields) as other callers of that layer would read them. The label
// map is empty or CV_32S with rows and columns.
#include <cstdint>
#include <opencv2/core.hpp>

#include "fuzz/fuzz_support.hpp"
#include "io/bsds_ground_truth.hpp"
#include "io/mat_file.hpp"

namespace {

using namespace pollendrift;

mwSize elementBytes(mxClassID id) {
  switch (id) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
      return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
      return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
      return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS:
      return 1;
    default:
      return 0;
  }
}

// Touches every element of `pm` and of what it holds, so that the sanitizers see any handle
// whose data does not match its dimensions.
void walk(const mxArray* pm, int depth) {
  if (pm == nullptr || depth > 8) return;
  const mwSize n = mxGetNumberOfElements(pm);
  const mwSize* dims = mxGetDimensions(pm);
  mwSize product = 1;
  for (mwSize k = 0; k < mxGetNumberOfDimensions(pm); ++k) product *= dims[k];
  if (product != n) fuzzing::broken("the element count is not the product of the dimensions");
  if (mxIsCell(pm)) {
    for (mwIndex k = 0; k < n && k < 64; ++k) walk(mxGetCell(pm, k), depth + 1);
    return;
  }
  if (mxIsStruct(pm)) {
    for (mwIndex k = 0; k < n && k < 64; ++k) walk(mxGetField(pm, k, "Segmentation"), depth + 1);
    return;
  }
  if (const double* pr = mxGetPr(pm)) {
    volatile double sink = 0;
    for (mwSize k = 0; k < n; ++k) sink = sink + pr[k];
  }
  if (const auto* bytes = static_cast<const unsigned char*>(mxGetData(pm))) {
    volatile unsigned char sink = 0;
    for (mwSize k = 0; k < n * elementBytes(mxGetClassID(pm)); ++k) sink = sink ^ bytes[k];
  }
}

void walkFile(const std::string& path) {
  MATFile* mat = matOpen(path.c_str(), "r");
  if (mat == nullptr) return;
  int ndir = 0;
  if (char** dir = matGetDir(mat, &ndir)) mxFree(dir);
  const char* name = nullptr;
  for (int k = 0; k < ndir; ++k) {
    mxArray* pm = matGetNextVariable(mat, &name);
    if (pm == nullptr) break;
    walk(pm, 0);
    mxDestroyArray(pm);
  }
  matClose(mat);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::silenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzing::writeInput("ground_truth.mat", data, size);
  const cv::Mat labels = readBSDSegmentation(path);
  if (!labels.empty() && (labels.type() != CV_32S || labels.rows < 1 || labels.cols < 1)) {
    fuzzing::broken("a label map that is not CV_32S with rows and columns");
  }
  walkFile(path);
  return 0;
}
