// Writing the foreground mask as an 8-bit greyscale image file.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace pollendrift {

/// Writes the CV_32S mask to `filename` as a one-channel CV_8U image of the same size, each byte
/// the low eight bits of minus the mask value (0 -> 0, 1 -> 255, 2 -> 254, -1 -> 1), in the
/// format that the file name's extension names, with the format's default settings changed by
/// `params` (cv::imwrite's pairs, e.g. cv::IMWRITE_JPEG_QUALITY, 100). Returns true when the file
/// was written. The file is replaced atomically (common/atomic_file.hpp): an existing file is
/// either the old or the new mask, never a part of one. A mask that is not one-channel CV_32S, or
/// a write that the image writer refuses or fails (unknown extension, folder missing, no
/// permission, full disk, a folder in the way), prints one line
/// "writeMaskAsImage: ..." and returns false.
bool writeMaskAsImage(const std::string& filename, const cv::Mat& mask,
                      const std::vector<int>& params = {});

/// Writes `image` to `filename` in the format its extension names (cv::imencode with `params`),
/// replacing the file atomically. Returns true when written; otherwise false with `*why` (when
/// given) saying why: no format for the extension, an encoder error, or the write itself.
bool writeImageFile(const std::string& filename, const cv::Mat& image,
                    const std::vector<int>& params = {}, std::string* why = nullptr);

}  // namespace pollendrift
