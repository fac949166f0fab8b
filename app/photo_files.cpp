#include "app/photo_files.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "app/memory_check.hpp"
#include "io/image_header.hpp"

namespace pollendrift {
namespace {

namespace fs = std::filesystem;

// Some writers exist but refuse a one-channel 8-bit image (".ppm", ".exr"): a one-pixel trial
// of the picture's own type finds out now rather than after the labelling.
bool haveWriterFor(const std::string& filename, int type) {
  try {
    if (!cv::haveImageWriter(filename)) return false;
    const std::string extension = fs::path(filename).extension().string();
    std::vector<uchar> encoded;
    return !extension.empty() && cv::imencode(extension, cv::Mat(1, 1, type, cv::Scalar::all(255)),
                                              encoded, std::vector<int>());
  } catch (const cv::Exception&) {
    return false;
  }
}

bool readBytes(const std::string& filename, std::vector<unsigned char>& bytes) {
  std::ifstream in(filename, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The JPEG decoder only warns about data that ends early and fills the rest of the picture
// with grey, so a cut-off JPEG would be segmented as if it were whole. Inside entropy-coded data
// a 0xFF byte is never followed by 0xD9, so a complete file has its end-of-image marker after
// the start of its last scan.
bool isCutShortJpeg(const std::vector<unsigned char>& bytes) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return false;
  std::size_t lastScan = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i++) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) lastScan = i;
  }
  for (std::size_t i = lastScan; i + 1 < bytes.size(); i++) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xD9) return false;
  }
  return true;
}

// access() answers for the real user, and for root it grants every write; the owner's wish
// that a file or folder stay as it is shows in its permission bits, so a file or folder without
// any write bit is not written even by root.
bool mayWrite(const fs::path& path) {
  std::error_code error;
  const fs::perms perms = fs::status(path, error).permissions();
  if (error) return false;
  const fs::perms anyWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  return access(path.c_str(), W_OK) == 0 && (perms & anyWrite) != fs::perms::none;
}

}  // namespace

std::uint64_t decodedPhotoBytes(std::uint64_t pixels) { return 3 * pixels; }

bool checkOutputName(const std::string& filename) { return checkOutputName(filename, kMaskOutput); }

bool checkOutputName(const std::string& filename, const OutputPurpose& purpose) {
  if (!haveWriterFor(filename, purpose.type)) {
    std::cout << "checkOutputName: no image format to write " << purpose.what
              << " for the extension of " << filename << std::endl;
    return false;
  }
  std::error_code error;
  const fs::path path(filename);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, error)) {
    std::cout << "checkOutputName: the folder " << folder.string() << " of " << filename
              << " does not exist" << std::endl;
    return false;
  }
  if (fs::is_directory(path, error)) {
    std::cout << "checkOutputName: " << filename << " is a folder" << std::endl;
    return false;
  }
  if (!mayWrite(folder) || (fs::exists(path, error) && !mayWrite(path))) {
    std::cout << "checkOutputName: no permission to write " << filename << std::endl;
    return false;
  }
  return true;
}

cv::Mat readPhoto(const std::string& filename) {
  std::error_code error;
  if (!fs::exists(filename, error)) {
    std::cout << "readPhoto: cannot read " << filename << ": no such file" << std::endl;
    return cv::Mat();
  }
  if (fs::is_directory(filename, error)) {
    std::cout << "readPhoto: cannot read " << filename << ": it is a folder" << std::endl;
    return cv::Mat();
  }
  std::vector<unsigned char> bytes;
  if (!readBytes(filename, bytes)) {
    std::cout << "readPhoto: cannot read " << filename << ": the file cannot be opened"
              << std::endl;
    return cv::Mat();
  }
  if (isCutShortJpeg(bytes)) {
    std::cout << "readPhoto: cannot read " << filename << ": the JPEG data is cut short"
              << std::endl;
    return cv::Mat();
  }
  // A few megabytes of a compressed file can announce gigabytes of pixels; what the header says is
  // weighed before the decoder allocates them.
  if (const std::optional<ImageHeader> header = readImageHeader(bytes)) {
    if (header->pixelsMissing) {
      std::cout << "readPhoto: cannot read " << filename << ": not an image, or a damaged one"
                << std::endl;
      return cv::Mat();
    }
    if (header->width >= kMaxPhotoPixels || header->height >= kMaxPhotoPixels ||
        header->width * header->height >= kMaxPhotoPixels) {
      std::cout << "readPhoto: cannot read " << filename << ": its " << header->width << " x "
                << header->height << " pixels are 2^30 or more" << std::endl;
      return cv::Mat();
    }
    const std::uint64_t pixels = header->width * header->height;
    if (!checkMemoryFor("its " + std::to_string(pixels) + " pixels",
                        decodedPhotoBytes(pixels) + pixelStageBytes(pixels))) {
      return cv::Mat();
    }
  }
  // The bytes are in memory already; decoding them spares a second read of the whole file.
  cv::Mat photo;
  try {
    photo = cv::imdecode(bytes, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    photo.release();
  }
  if (photo.empty()) {
    std::cout << "readPhoto: cannot read " << filename << ": not an image, or a damaged one"
              << std::endl;
  }
  return photo;
}

}  // namespace pollendrift
