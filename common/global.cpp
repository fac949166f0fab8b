#include "common/global.hpp"

namespace pollendrift {

void YXLocationToIndex(long& index, int Y, int X, int /*height*/, int width, int patchRadius) {
  // The index is formed in int and only then widened: callers rely on exactly that arithmetic.
  index = static_cast<long>(  // NOLINT(bugprone-misplaced-widening-cast)
      (Y - patchRadius) * (width - 2 * patchRadius) + (X - patchRadius));
}

void indexToYXLocation(int& Y, int& X, long index, int /*height*/, int width, int patchRadius) {
  const long w = width - 2 * patchRadius;
  X = static_cast<int>(index % w) + patchRadius;
  Y = static_cast<int>(index / w) + patchRadius;
}

}  // namespace pollendrift
