// Binary Netpbm files (P4 bitmaps, P5 greymaps, P6 pixmaps) for the planar images.
#pragma once

#include <memory>
#include <string>

#include "image/image.hpp"
#include "image/misc.hpp"

namespace pollendrift {

/// Thrown by the loaders when a file cannot be read as the image it should hold.
class pnm_error {};

/// The P4 bitmap `name` as an image of 0 (white) and 1 (black) pixels. Throws pnm_error for a
/// file that cannot be opened, a magic number other than "P4" (only two characters are
/// compared), a header that ends early, a width or height that is not a positive decimal number,
/// or a raster that the rest of the file cannot hold (checked before anything is allocated).
/// Header comments ("#" where a field would begin, to the end of the line) are skipped.
std::unique_ptr<image<unsigned char>> loadPBM(const std::string& name);

/// Writes `im` as a P4 bitmap, any non-zero pixel as black (1). Returns false with a one-line
/// message on standard output for a null or empty image or a file that cannot be written. Like
/// savePGM and savePPM it replaces `name` atomically (common/atomic_file.hpp): a failed write
/// leaves an existing file as it was.
bool savePBM(const image<unsigned char>* im, const std::string& name);

/// The P5 greymap `name`, its samples unscaled. Throws pnm_error like loadPBM, and for a maxval
/// that is not a number from 1 to 255.
std::unique_ptr<image<unsigned char>> loadPGM(const std::string& name);

/// Writes `im` as a P5 greymap with maxval 255. Returns false with a one-line message on standard
/// output for a null or empty image or a file that cannot be written.
bool savePGM(const image<unsigned char>* im, const std::string& name);

/// The P6 pixmap `name`, its samples unscaled. Throws pnm_error like loadPGM.
std::unique_ptr<image<rgb>> loadPPM(const std::string& name);

/// Writes `im` as a P6 pixmap with maxval 255. Returns false with a one-line message on standard
/// output for a null or empty image or a file that cannot be written.
bool savePPM(const image<rgb>* im, const std::string& name);

}  // namespace pollendrift
