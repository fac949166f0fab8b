#include "image/pnmfile.hpp"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <new>
#include <vector>

#include "common/atomic_file.hpp"

namespace pollendrift {
namespace {

constexpr std::size_t kMaxTokenLength = 255;

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One header token. Comments start where a token would and run to the end of the line, however
// long. The white-space character after the token is consumed, so after the last field the
// stream stands at the raster.
std::string pnm_read(std::ifstream& file) {
  char c = 0;
  while (true) {
    if (!file.get(c)) throw pnm_error();  // the header ends before this field
    if (isBlank(c)) continue;
    if (c != '#') break;
    file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  std::string token(1, c);
  while (file.get(c) && !isBlank(c)) {
    token += c;
    if (token.size() > kMaxTokenLength) throw pnm_error();
  }
  return token;
}

// A header number: decimal digits only, from `least` to `most`.
int readNumber(std::ifstream& file, int least, int most) {
  const std::string token = pnm_read(file);
  std::int64_t value = 0;
  for (const char c : token) {
    if (!std::isdigit(static_cast<unsigned char>(c))) throw pnm_error();
    value = value * 10 + (c - '0');
    if (value > most) throw pnm_error();
  }
  if (value < least) throw pnm_error();
  return static_cast<int>(value);
}

struct Header {
  int width = 0;
  int height = 0;
};

// Opens `name`, checks its magic number and header, and makes sure that `rasterBytes(header)`
// bytes follow, so that no image is allocated for data the file does not hold.
template <class RasterBytes>
Header openRaster(std::ifstream& file, const std::string& name, const char* magic, bool hasMaxval,
                  RasterBytes rasterBytes) {
  file.open(name, std::ios::in | std::ios::binary);
  if (!file) throw pnm_error();
  const std::string kind = pnm_read(file);
  if (kind.compare(0, 2, magic) != 0) throw pnm_error();
  Header h;
  h.width = readNumber(file, 1, std::numeric_limits<int>::max());
  h.height = readNumber(file, 1, std::numeric_limits<int>::max());
  if (hasMaxval) readNumber(file, 1, 255);

  const std::streamoff rasterStart = file.tellg();
  file.seekg(0, std::ios::end);
  const std::streamoff fileEnd = file.tellg();
  if (rasterStart < 0 || fileEnd < rasterStart) throw pnm_error();
  const std::uint64_t need =
      rasterBytes(static_cast<std::uint64_t>(h.width), static_cast<std::uint64_t>(h.height));
  if (need > static_cast<std::uint64_t>(fileEnd - rasterStart)) throw pnm_error();
  file.seekg(rasterStart);
  return h;
}

// The image for a checked header; memory that cannot be had is reported like a bad file.
template <class T>
std::unique_ptr<image<T>> newImage(const Header& h) {
  try {
    return std::make_unique<image<T>>(h.width, h.height, true);
  } catch (const std::bad_alloc&) {
    throw pnm_error();
  }
}

std::uint64_t packedRowBytes(std::uint64_t width) { return (width + 7) / 8; }

// One P4 row: bits from the most significant end, a new byte at the start of the row.
void read_packed(unsigned char* data, int size, const unsigned char* bytes) {
  for (int x = 0; x < size; ++x) data[x] = (bytes[x / 8] >> (7 - x % 8)) & 1;
}

void write_packed(const unsigned char* data, int size, std::ostream& f) {
  std::vector<char> bytes(packedRowBytes(static_cast<std::uint64_t>(size)), 0);
  for (int x = 0; x < size; ++x) {
    if (data[x] != 0) bytes[x / 8] = static_cast<char>(bytes[x / 8] | (1 << (7 - x % 8)));
  }
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <class T>
bool writable(const image<T>* im, const char* function) {
  if (im == nullptr || im->width() <= 0 || im->height() <= 0) {
    std::cout << function << ": the image is empty" << std::endl;
    return false;
  }
  return true;
}

// Only a complete file replaces `name` (see writeFileAtomically).
bool writeWhole(const std::string& name, const char* function,
                const std::function<void(std::ostream&)>& write) {
  if (!writeFileAtomically(name, write)) {
    std::cout << function << ": cannot write " << name << std::endl;
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<image<unsigned char>> loadPBM(const std::string& name) {
  std::ifstream file;
  const Header h = openRaster(file, name, "P4", false, [](std::uint64_t w, std::uint64_t rows) {
    return packedRowBytes(w) * rows;
  });
  auto im = newImage<unsigned char>(h);
  std::vector<char> row(packedRowBytes(static_cast<std::uint64_t>(h.width)));
  for (int y = 0; y < h.height; ++y) {
    if (!file.read(row.data(), static_cast<std::streamsize>(row.size()))) throw pnm_error();
    read_packed(im->access[y], h.width, reinterpret_cast<const unsigned char*>(row.data()));
  }
  return im;
}

bool savePBM(const image<unsigned char>* im, const std::string& name) {
  if (!writable(im, "savePBM")) return false;
  return writeWhole(name, "savePBM", [im](std::ostream& file) {
    file << "P4\n" << im->width() << " " << im->height() << "\n";
    for (int y = 0; y < im->height(); ++y) write_packed(im->access[y], im->width(), file);
  });
}

std::unique_ptr<image<unsigned char>> loadPGM(const std::string& name) {
  std::ifstream file;
  const Header h = openRaster(file, name, "P5", true,
                              [](std::uint64_t w, std::uint64_t rows) { return w * rows; });
  auto im = newImage<unsigned char>(h);
  const auto bytes = static_cast<std::streamsize>(h.width) * h.height;
  if (!file.read(reinterpret_cast<char*>(im->data), bytes)) throw pnm_error();
  return im;
}

bool savePGM(const image<unsigned char>* im, const std::string& name) {
  if (!writable(im, "savePGM")) return false;
  return writeWhole(name, "savePGM", [im](std::ostream& file) {
    file << "P5\n" << im->width() << " " << im->height() << "\n" << 255 << "\n";
    file.write(reinterpret_cast<const char*>(im->data),
               static_cast<std::streamsize>(im->width()) * im->height());
  });
}

static_assert(sizeof(rgb) == 3, "P6 rasters move as one block of r, g, b bytes");

std::unique_ptr<image<rgb>> loadPPM(const std::string& name) {
  std::ifstream file;
  const Header h = openRaster(file, name, "P6", true,
                              [](std::uint64_t w, std::uint64_t rows) { return 3 * w * rows; });
  auto im = newImage<rgb>(h);
  const auto bytes = 3 * static_cast<std::streamsize>(h.width) * h.height;
  if (!file.read(reinterpret_cast<char*>(im->data), bytes)) throw pnm_error();
  return im;
}

bool savePPM(const image<rgb>* im, const std::string& name) {
  if (!writable(im, "savePPM")) return false;
  return writeWhole(name, "savePPM", [im](std::ostream& file) {
    file << "P6\n" << im->width() << " " << im->height() << "\n" << 255 << "\n";
    file.write(reinterpret_cast<const char*>(im->data),
               3 * static_cast<std::streamsize>(im->width()) * im->height());
  });
}

}  // namespace pollendrift
