// The driver's checks on its two file names, made before any processing.
#pragma once

#include <opencv2/core.hpp>
#include <string>

namespace pollendrift {

/// What an output file is for: the words its messages use and the kind of picture written to it.
struct OutputPurpose {
  const char* what;  ///< e.g. "a grey mask"
  int type;          ///< the OpenCV type of the picture, e.g. CV_8UC1
};

/// The program's mask: one grey channel.
inline constexpr OutputPurpose kMaskOutput{"a grey mask", CV_8UC1};
/// The evaluation's curve: a colour picture.
inline constexpr OutputPurpose kPlotOutput{"a colour plot", CV_8UC3};

/// True when a picture for `purpose` can be written to `filename`: its extension names a format
/// the image writer can write such a picture in, its folder exists and is writable, and it is not
/// itself a folder (nor an existing file we may not overwrite). A file or folder without any write
/// permission bit counts as not writable also for root, whom the system itself would let write.
/// Otherwise prints one line "checkOutputName: ..." (for an extension: "checkOutputName: no
/// image format to write <what> for the extension of <filename>") and returns false, so that
/// nobody waits for a result that cannot be saved.
bool checkOutputName(const std::string& filename, const OutputPurpose& purpose);

/// checkOutputName for the program's mask (kMaskOutput).
bool checkOutputName(const std::string& filename);

/// The photo at `filename` read with the colour flag: CV_8UC3, B, G, R (grey, 16-bit and
/// four-channel files are converted). A missing file, a folder, a file that is not an image or is
/// damaged (a JPEG whose data is cut short included) prints one line "readPhoto: ..." naming
/// the file and gives an empty matrix.
cv::Mat readPhoto(const std::string& filename);

}  // namespace pollendrift
