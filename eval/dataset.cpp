/*
 * Finds the photos of a dataset folder and reads each one together with its mask. listDataset just
 * builds paths, pairing an image with the PNG of the same stem under masks/, and opens neither
 * file. loadPhoto takes one such entry and reads both, with checks that build on one another: the
 * size test needs two decoded matrices. Failures are printed to standard output and come back as
 * an empty optional.
 */
#include "eval/dataset.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <set>

#include "app/photo_files.hpp"
#include "eval/click_protocol.hpp"
#include "eval/text_format.hpp"

namespace pollendrift {
namespace {

namespace fs = std::filesystem;

// The lambda takes unsigned char because std::tolower is undefined for the negative values that
// plain char can give for non-ASCII bytes.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool isImageFile(const fs::path& path) {
  static const std::set<std::string> extensions = {".jpg",  ".jpeg", ".png", ".bmp", ".tif",
                                                   ".tiff", ".ppm",  ".pgm", ".webp"};
  return extensions.count(lowerCase(path.extension().string())) > 0;
}

}  // namespace

std::optional<std::vector<DatasetPhoto>> listDataset(const std::string& datasetDir) {
  const fs::path images = fs::path(datasetDir) / "images";
  std::error_code error;
  if (!fs::is_directory(images, error)) {
    std::cout << "listDataset: no folder " << images.string() << std::endl;
    return std::nullopt;
  }
  std::vector<DatasetPhoto> photos;
  for (const fs::directory_entry& entry : fs::directory_iterator(images, error)) {
    if (!entry.is_regular_file(error) || !isImageFile(entry.path())) continue;
    // stem() drops the last extension alone: "a.b.jpg" gives "a.b" and the mask path
    // masks/a.b.png.
    const std::string name = entry.path().stem().string();
    photos.push_back(
        {name, entry.path().string(), (fs::path(datasetDir) / "masks" / (name + ".png")).string()});
  }
  // Directory iteration has no defined order, so sorting is what makes the list repeatable.
  std::sort(photos.begin(), photos.end(),
            [](const DatasetPhoto& a, const DatasetPhoto& b) { return a.imagePath < b.imagePath; });
  return photos;
}

std::optional<PhotoInput> loadPhoto(const DatasetPhoto& photo) {
  auto skip = [&photo](const std::string& why) -> std::optional<PhotoInput> {
    std::cout << "loadPhoto: " << photo.name << ": " << why << ", skipped" << std::endl;
    return std::nullopt;
  };
  std::error_code error;
  if (!fs::is_regular_file(photo.maskPath, error)) return skip("no mask " + photo.maskPath);
  PhotoInput input;
  // The driver's own reader, so that the evaluation sees the photo as the program would; it
  // names the file and the fault in its one line.
  input.image = readPhoto(photo.imagePath);
  if (input.image.empty()) return std::nullopt;
  input.groundTruth = cv::imread(photo.maskPath, cv::IMREAD_GRAYSCALE);
  if (input.groundTruth.empty()) return skip("cannot read mask " + photo.maskPath);
  if (input.groundTruth.size() != input.image.size()) {
    return skip(format("mask is %dx%d but the image %dx%d", input.groundTruth.cols,
                       input.groundTruth.rows, input.image.cols, input.image.rows));
  }
  // Just the exact value 255 counts, so a mask drawn with 0 and 1 is refused. With no object in
  // the truth, an empty mask would score an IoU of 1.
  if (cv::countNonZero(input.groundTruth == kObjectValue) == 0) return skip("mask has no object");
  return input;
}

}  // namespace pollendrift
