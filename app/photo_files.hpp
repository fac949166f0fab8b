// The driver's checks on its two file names, made before any processing.
#pragma once

#include <cstdint>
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

/// Pixels a photo may have: the decoder's own limit, and the segmentation's.
constexpr std::uint64_t kMaxPhotoPixels = std::uint64_t{1} << 30;

/// Bytes the decoded CV_8UC3 photo of `pixels` pixels takes.
std::uint64_t decodedPhotoBytes(std::uint64_t pixels);

/// The photo at `filename` read with the colour flag: CV_8UC3, B, G, R (grey, 16-bit and
/// four-channel files are converted). A missing file, a folder, a file that is not an image or is
/// damaged (a JPEG whose data is cut short, an uncompressed BMP or PNM shorter than its pixels
/// included) prints one line "readPhoto: ..." naming the file and gives an empty matrix. Before
/// decoding, the width and height are read from the header where the format is known (PNG,
/// JPEG, BMP, PNM, TIFF, WebP; see readImageHeader): a photo of 2^30 pixels or more prints
/// "readPhoto: cannot read <file>: its W x H pixels are 2^30 or more", and one whose decoded
/// pixels and preparation (decodedPhotoBytes + pixelStageBytes) would not fit this machine's
/// memory prints the one line of checkMemoryFor; both give an empty matrix without decoding.
/// Other formats are left to the decoder and its own limit of 2^30 pixels.
cv::Mat readPhoto(const std::string& filename);

}  // namespace pollendrift
