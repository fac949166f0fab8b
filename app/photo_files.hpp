// The driver's checks on its two file names, made before any processing.
#pragma once

#include <opencv2/core.hpp>
#include <string>

namespace pollendrift {

/// True when a mask can be written to `filename`: its extension names a format the image writer
/// can write, its folder exists and is writable, and it is not itself a folder (nor an existing
/// file we may not overwrite). A file or folder without any write permission bit counts as not
/// writable also for root, whom the system itself would let write. Otherwise prints one line
/// "checkOutputName: ..." and returns false, so that nobody labels a photo whose result cannot be
/// saved.
bool checkOutputName(const std::string& filename);

/// The photo at `filename` read with the colour flag: CV_8UC3, B, G, R (grey, 16-bit and
/// four-channel files are converted). A missing file, a folder, a file that is not an image or is
/// damaged (a JPEG whose data is cut short included) prints one line "readPhoto: ..." naming
/// the file and gives an empty matrix.
cv::Mat readPhoto(const std::string& filename);

}  // namespace pollendrift
