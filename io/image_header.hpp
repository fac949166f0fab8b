// The size of an encoded image, read from its header without decoding any pixel, so that a small
// file announcing a huge picture can be refused before its pixels take the memory.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace pollendrift {

/// What the header of an encoded image says about its pixels.
struct ImageHeader {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  /// The format stores its pixels uncompressed (BMP without compression, binary PNM) and the file
  /// is too short to hold the ones the header announces: it is cut short or damaged.
  bool pixelsMissing = false;
};

/// The width and height stated by the header of an image file's `bytes`: PNG (IHDR), JPEG (its
/// first start-of-frame marker), BMP, PBM/PGM/PPM/PAM, TIFF (the first directory) and WebP
/// (VP8, VP8L, VP8X). std::nullopt for any other format, and for a header that is cut short or
/// states no size (a JPEG height of 0 left to a later marker included).
std::optional<ImageHeader> readImageHeader(const std::vector<unsigned char>& bytes);

}  // namespace pollendrift
