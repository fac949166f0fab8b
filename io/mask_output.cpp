#include "io/mask_output.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "common/atomic_file.hpp"

namespace pollendrift {
namespace {

void reportFailure(const std::string& filename, std::string reason) {
  std::replace(reason.begin(), reason.end(), '\n', ' ');  // the report stays one line
  std::cout << "writeMaskAsImage: could not write " << filename << " (" << reason << ")"
            << std::endl;
}

}  // namespace

bool writeMaskAsImage(const std::string& filename, const cv::Mat& mask,
                      const std::vector<int>& params) {
  if (mask.type() != CV_32SC1 || mask.dims != 2) {
    std::cout << "writeMaskAsImage: the mask must be a one-channel CV_32S matrix" << std::endl;
    return false;
  }
  cv::Mat output(mask.rows, mask.cols, CV_8U);
  for (int i = 0; i < mask.rows; i++) {
    const int* in = mask.ptr<int>(i);
    uchar* out = output.ptr<uchar>(i);
    // Negation in unsigned arithmetic: defined for every value, INT_MIN included.
    for (int j = 0; j < mask.cols; j++) {
      out[j] = static_cast<uchar>(0u - static_cast<unsigned>(in[j]));
    }
  }

  std::string why;
  const bool written = writeImageFile(filename, output, params, &why);
  if (!written) reportFailure(filename, why);
  return written;
}

bool writeImageFile(const std::string& filename, const cv::Mat& image,
                    const std::vector<int>& params, std::string* why) {
  const auto fail = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  // Encoded in memory and written here rather than by cv::imwrite, which reports success even
  // when the disk is full and the file is left cut short.
  std::vector<uchar> encoded;
  try {
    const std::string extension = std::filesystem::path(filename).extension().string();
    if (extension.empty() || !cv::imencode(extension, image, encoded, params)) {
      return fail("no image format to write for its extension");
    }
  } catch (const cv::Exception& e) {
    return fail(e.err);
  }
  return writeFileAtomically(
      filename,
      [&encoded](std::ostream& out) {
        out.write(reinterpret_cast<const char*>(encoded.data()),
                  static_cast<std::streamsize>(encoded.size()));
      },
      why);
}

}  // namespace pollendrift
