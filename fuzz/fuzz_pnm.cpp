// The P4, P5 and P6 loaders on arbitrary file contents: each either throws pnm_error or returns an
// image of the size its header declares, P4 pixels being 0 or 1.
#include <cstdint>

#include "fuzz/fuzz_support.hpp"
#include "image/pnmfile.hpp"

namespace {

template <bool bitmap, class Load>
void tryLoad(Load load, const std::string& path) {
  try {
    const auto im = load(path);
    if (im == nullptr || im->width() <= 0 || im->height() <= 0) {
      pollendrift::fuzzing::broken("a loaded image is null or empty");
    }
    if constexpr (bitmap) {
      for (int y = 0; y < im->height(); ++y) {
        for (int x = 0; x < im->width(); ++x) {
          if (im->access[y][x] > 1) pollendrift::fuzzing::broken("a P4 pixel is not 0 or 1");
        }
      }
    }
  } catch (const pollendrift::pnm_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pollendrift::fuzzing::silenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = pollendrift::fuzzing::writeInput("input.pnm", data, size);
  tryLoad<true>(pollendrift::loadPBM, path);
  tryLoad<false>(pollendrift::loadPGM, path);
  tryLoad<false>(pollendrift::loadPPM, path);
  return 0;
}
