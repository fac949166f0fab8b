// The photos of a dataset folder and their ground-truth masks, read the way the program reads a
// photo.
#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

namespace pollendrift {

/// One photo of a dataset folder: DATASET_DIR/images/<name>.<ext> with
/// DATASET_DIR/masks/<name>.png.
struct DatasetPhoto {
  std::string name;
  std::string imagePath;
  std::string maskPath;
};

/// The photos of `datasetDir` (files of DATASET_DIR/images with an image extension), sorted by
/// file name. A folder without an images/ subfolder prints one line
/// ("listDataset: no folder <dir>/images") and gives nothing; a missing mask is found later.
std::optional<std::vector<DatasetPhoto>> listDataset(const std::string& datasetDir);

/// A photo ready for the robot user: CV_8UC3 image and CV_8U ground truth of the same size.
struct PhotoInput {
  cv::Mat image;
  cv::Mat groundTruth;
};

/// Reads the photo with the driver's readPhoto (CV_8UC3) and its mask as grey. A photo that
/// cannot be used prints one line and gives nothing: readPhoto's own line for an unreadable or
/// damaged photo, "loadPhoto: <name>: <why>, skipped" for no mask file, an unreadable mask, a
/// mask of another size or one without object pixels.
std::optional<PhotoInput> loadPhoto(const DatasetPhoto& photo);

}  // namespace pollendrift
