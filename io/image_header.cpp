/*
 * Finds the width and height of an encoded image from its header bytes without decoding pixels.
 * readImageHeader recognises the format by its signature and passes the whole buffer to one
 * parser. The parsers count on that check, so some index the first bytes without testing the size
 * again; further fields are bounds-checked before they are read. Sizes go through sized, which
 * turns a zero side into no result. For BMP and binary Netpbm, where the length of the pixel data
 * follows from the header, pixelsMissing also records whether the buffer is too short to hold it.
 */
#include "io/image_header.hpp"

#include <cctype>
#include <cstring>
#include <string>

namespace pollendrift {
namespace {

using Bytes = std::vector<unsigned char>;

// The length comes from strlen, so a magic containing a zero byte cannot be tested here; the TIFF
// check therefore compares its version bytes separately.
bool startsWith(const Bytes& bytes, const char* magic, std::size_t at = 0) {
  const std::size_t n = std::strlen(magic);
  return bytes.size() >= at + n && std::memcmp(bytes.data() + at, magic, n) == 0;
}

// Unsigned integers of `n` bytes at `at`, big- or little-endian; the caller checks the bounds.
std::uint64_t bigEndian(const Bytes& bytes, std::size_t at, int n) {
  std::uint64_t value = 0;
  for (int k = 0; k < n; ++k) value = value << 8 | bytes[at + k];
  return value;
}

// Starts at the last byte, the most significant one: 80 02 gives 0x02 << 8 | 0x80 = 640.
std::uint64_t littleEndian(const Bytes& bytes, std::size_t at, int n) {
  std::uint64_t value = 0;
  for (int k = n - 1; k >= 0; --k) value = value << 8 | bytes[at + k];
  return value;
}

// Whether `rows` rows of `rowBytes` each need more than the `available` bytes, without forming a
// product that could wrap.
bool moreThan(std::uint64_t available, std::uint64_t rowBytes, std::uint64_t rows) {
  // Integer division gives the number of whole rows that fit: 100 bytes hold 100 / 16 = 6 rows of
  // 16, so 7 rows are too many. Rows of zero bytes need nothing.
  return rowBytes != 0 && rows > available / rowBytes;
}

std::optional<ImageHeader> sized(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  ImageHeader header;
  header.width = width;
  header.height = height;
  return header;
}

std::optional<ImageHeader> png(const Bytes& bytes) {
  // The 8-byte signature and the 4-byte chunk length precede the type IHDR at 12; width and height
  // follow at 16 and 20, ending at byte 24.
  if (bytes.size() < 24 || !startsWith(bytes, "IHDR", 12)) return std::nullopt;
  return sized(bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4));
}

// Markers are walked segment by segment up to the first frame header; the entropy-coded data of
// a scan would only come after one.
std::optional<ImageHeader> jpeg(const Bytes& bytes) {
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) return std::nullopt;
    const unsigned char marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length field
      at += 2;
      continue;
    }
    // C0 to CF are frame headers except C4, C8 and CC, which define tables or are reserved.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // After marker, length and one precision byte come the height at +5 and then the width at
      // +7, hence the swapped arguments.
      if (at + 9 > bytes.size()) return std::nullopt;
      return sized(bigEndian(bytes, at + 7, 2), bigEndian(bytes, at + 5, 2));
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // a scan or the end first
    // The length field counts its own two bytes but not the marker. A segment at 2 with length 16
    // leads to 2 + 2 + 16 = 20. Even a length of 0 advances by 2, so the loop ends.
    at += 2 + bigEndian(bytes, at + 2, 2);
  }
  return std::nullopt;
}

std::optional<ImageHeader> bmp(const Bytes& bytes) {
  if (bytes.size() < 26) return std::nullopt;
  const std::uint64_t infoSize = littleEndian(bytes, 14, 4);
  std::uint64_t width = 0, height = 0, bitsPerPixel = 0, compression = 0;
  if (infoSize == 12) {  // the old OS/2 header: 16-bit sizes
    width = littleEndian(bytes, 18, 2);
    height = littleEndian(bytes, 20, 2);
    bitsPerPixel = littleEndian(bytes, 24, 2);
  } else {
    if (bytes.size() < 34) return std::nullopt;
    width = littleEndian(bytes, 18, 4);
    const auto signedHeight = static_cast<std::int32_t>(littleEndian(bytes, 22, 4));
    // A negative height stores the rows top-down.
    height = signedHeight < 0 ? 0 - static_cast<std::int64_t>(signedHeight) : signedHeight;
    // The width is also a signed field, but a negative one has no meaning, unlike a negative
    // height.
    if (static_cast<std::int32_t>(width) < 0) return std::nullopt;
    bitsPerPixel = littleEndian(bytes, 28, 2);
    compression = littleEndian(bytes, 30, 4);
  }
  auto header = sized(width, height);
  // Compression 0 and 3 both mean uncompressed rows, so their size can be calculated; for other
  // values pixelsMissing is left alone.
  if (header && (compression == 0 || compression == 3) && bitsPerPixel >= 1 && bitsPerPixel <= 32) {
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, 16 bytes.
    const std::uint64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    // An offset past the end must be caught first, because the subtraction would wrap.
    const std::uint64_t offset = littleEndian(bytes, 10, 4);
    header->pixelsMissing =
        offset > bytes.size() || moreThan(bytes.size() - offset, rowBytes, height);
  }
  return header;
}

// Netpbm headers are whitespace-separated numbers with comments from '#' to the end of a line.
class PnmTokens {
 public:
  // Keeps a reference, so the buffer must outlive the tokenizer.
  PnmTokens(const Bytes& bytes, std::size_t at) : bytes_(bytes), at_(at) {}
  std::optional<std::string> next() {
    while (at_ < bytes_.size()) {
      if (bytes_[at_] == '#') {
        while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
      } else if (std::isspace(bytes_[at_])) {
        ++at_;
      } else {
        break;
      }
    }
    // A token is cut at 24 characters, which bounds its size; the remainder would be the next
    // token. The limit lies above the 18 digits number() accepts, so a cut number is still
    // refused.
    std::string token;
    while (at_ < bytes_.size() && !std::isspace(bytes_[at_]) && bytes_[at_] != '#' &&
           token.size() < 24) {
      token.push_back(static_cast<char>(bytes_[at_++]));
    }
    if (token.empty()) return std::nullopt;
    return token;
  }
  std::optional<std::uint64_t> number() {
    const auto token = next();
    if (!token || token->find_first_not_of("0123456789") != std::string::npos ||
        token->size() > 18) {
      return std::nullopt;
    }
    // At most 18 digits reach this call, so stoull cannot overflow.
    return std::stoull(*token);
  }
  std::size_t at() const { return at_; }

 private:
  const Bytes& bytes_;
  std::size_t at_;
};

std::optional<ImageHeader> pnm(const Bytes& bytes) {
  const char kind = static_cast<char>(bytes[1]);
  PnmTokens tokens(bytes, 2);
  if (kind == '7') {  // PAM: "WIDTH w", "HEIGHT h", ... up to ENDHDR
    std::uint64_t width = 0, height = 0;
    // Other keywords and their values pass by as plain tokens. The cap bounds the search if ENDHDR
    // does not come; a side not found stays 0 and gives no result.
    for (int k = 0; k < 64; ++k) {
      const auto token = tokens.next();
      if (!token || *token == "ENDHDR") break;
      if (*token == "WIDTH" || *token == "HEIGHT") {
        const auto value = tokens.number();
        if (!value) return std::nullopt;
        (*token == "WIDTH" ? width : height) = *value;
      }
    }
    return sized(width, height);
  }
  const auto width = tokens.number();
  const auto height = tokens.number();
  if (!width || !height) return std::nullopt;
  auto header = sized(*width, *height);
  if (!header || kind < '4') return header;  // plain (text) pixels: no fixed length
  // Binary pixels follow the last header number and one whitespace byte.
  std::uint64_t rowBytes = (*width + 7) / 8;
  // P4 has no maxval and packs 8 pixels into a byte. The others use one or three samples per
  // pixel, of two bytes if maxval exceeds 255: a P6 row of 10 pixels then takes 10 * 3 * 2 = 60
  // bytes.
  if (kind != '4') {
    const auto maxval = tokens.number();
    if (!maxval) return std::nullopt;
    rowBytes = *width * (kind == '6' ? 3 : 1) * (*maxval > 255 ? 2 : 1);
  }
  const std::uint64_t start = tokens.at() + 1;
  header->pixelsMissing = start > bytes.size() || moreThan(bytes.size() - start, rowBytes, *height);
  return header;
}

std::optional<ImageHeader> tiff(const Bytes& bytes) {
  const bool little = bytes[0] == 'I';
  const auto read = [&](std::size_t at, int n) {
    return little ? littleEndian(bytes, at, n) : bigEndian(bytes, at, n);
  };
  if (bytes.size() < 8) return std::nullopt;
  const std::uint64_t directory = read(4, 4);
  if (directory + 2 > bytes.size()) return std::nullopt;
  const std::uint64_t entries = read(directory, 2);
  std::uint64_t width = 0, height = 0;
  for (std::uint64_t k = 0; k < entries; ++k) {
    // Directory entries are 12 bytes each: tag, type, count, and the value at +8. An entry beyond
    // the buffer rejects the file even if both sizes were already found.
    const std::uint64_t at = directory + 2 + 12 * k;
    if (at + 12 > bytes.size()) return std::nullopt;
    const std::uint64_t tag = read(at, 2), type = read(at + 2, 2);
    if (tag != 256 && tag != 257) continue;
    std::uint64_t value = 0;
    // A SHORT fills just the first two bytes of the value field, so reading four would give a
    // wrong number in big-endian files.
    if (type == 3) {
      value = read(at + 8, 2);  // SHORT
    } else if (type == 4) {
      value = read(at + 8, 4);  // LONG
    } else {
      return std::nullopt;
    }
    (tag == 256 ? width : height) = value;
  }
  return sized(width, height);
}

std::optional<ImageHeader> webp(const Bytes& bytes) {
  // 30 bytes cover the size fields of all three chunk layouts below.
  if (bytes.size() < 30) return std::nullopt;
  if (startsWith(bytes, "VP8 ", 12)) {
    if (bytes[23] != 0x9D || bytes[24] != 0x01 || bytes[25] != 0x2A) return std::nullopt;
    // The low 14 bits hold the size; the upper two are a scaling hint and are masked off.
    return sized(littleEndian(bytes, 26, 2) & 0x3FFF, littleEndian(bytes, 28, 2) & 0x3FFF);
  }
  if (startsWith(bytes, "VP8L", 12)) {
    if (bytes[20] != 0x2F) return std::nullopt;
    const std::uint64_t bits = littleEndian(bytes, 21, 4);
    // Lossless sizes are stored minus one in adjacent 14-bit fields, so a stored 639 means 640.
    // VP8X does the same with 24-bit fields.
    return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (startsWith(bytes, "VP8X", 12)) {
    return sized(littleEndian(bytes, 24, 3) + 1, littleEndian(bytes, 27, 3) + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageHeader> readImageHeader(const Bytes& bytes) {
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return png(bytes);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    return jpeg(bytes);
  }
  if (startsWith(bytes, "BM")) return bmp(bytes);
  if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
      std::isspace(bytes[2])) {
    return pnm(bytes);
  }
  if (startsWith(bytes, "II*") || startsWith(bytes, "MM")) {
    // The version number 42 follows the file's own byte order: 2A 00 after II, 00 2A after MM.
    if (bytes.size() >= 4 && bigEndian(bytes, 2, 2) == (bytes[0] == 'I' ? 0x2A00u : 0x002Au)) {
      return tiff(bytes);
    }
    return std::nullopt;
  }
  if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) return webp(bytes);
  return std::nullopt;
}

}  // namespace pollendrift
