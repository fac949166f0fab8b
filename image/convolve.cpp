#include "image/convolve.hpp"

#include <algorithm>
#include <opencv2/core.hpp>

#include "common/parallel_work.hpp"

namespace pollendrift {
namespace {

// Rows are filtered into a strip buffer and then written out transposed a strip at a time, so that
// every store to dst lands in a short contiguous run instead of one cache line per pixel. Each
// pixel still gets sum = mask[0]*v, then sum += mask[i]*(left +/- right) in increasing i, so the
// result is bit-identical to the plain per-pixel loop.
const int STRIP_ROWS = 16;

template <bool Odd>
inline float pair(float left, float right) {
  return Odd ? left - right : left + right;
}

template <bool Odd>
void filterRow(const float* in, float* out, int width, const std::vector<float>& mask) {
  const int len = static_cast<int>(mask.size());
  const float centre = mask[0];
  for (int x = 0; x < width; x++) out[x] = centre * in[x];
  for (int i = 1; i < len; i++) {
    const float m = mask[i];
    const int lo = std::min(i, width);       // x < lo: the left neighbour is clamped
    const int hi = std::max(lo, width - i);  // x >= hi: the right neighbour is clamped
    for (int x = 0; x < lo; x++) {
      out[x] = out[x] + m * pair<Odd>(in[std::max(x - i, 0)], in[std::min(x + i, width - 1)]);
    }
    for (int x = lo; x < hi; x++) out[x] = out[x] + m * pair<Odd>(in[x - i], in[x + i]);
    for (int x = hi; x < width; x++) {
      out[x] = out[x] + m * pair<Odd>(in[std::max(x - i, 0)], in[std::min(x + i, width - 1)]);
    }
  }
}

template <bool Odd>
void convolveTransposed(image<float>* src, image<float>* dst, const std::vector<float>& mask) {
  const int width = src->width();
  const int height = src->height();
  if (width <= 0 || height <= 0 || mask.empty()) return;
  // Strips are independent (each writes its own rows of dst's columns), so they are shared out
  // over OpenCV's threads; every pixel is computed the same way whoever computes it.
  const int strips = (height + STRIP_ROWS - 1) / STRIP_ROWS;
  cv::parallel_for_(
      cv::Range(0, strips),
      [&](const cv::Range& range) {
        std::vector<float> strip(static_cast<size_t>(STRIP_ROWS) * width);
        for (int s = range.start; s < range.end; s++) {
          const int y0 = s * STRIP_ROWS;
          const int rows = std::min(STRIP_ROWS, height - y0);
          for (int r = 0; r < rows; r++) {
            filterRow<Odd>(src->access[y0 + r], strip.data() + static_cast<size_t>(r) * width,
                           width, mask);
          }
          for (int x = 0; x < width; x++) {
            float* out = dst->access[x] + y0;
            for (int r = 0; r < rows; r++) out[r] = strip[static_cast<size_t>(r) * width + x];
          }
        }
      },
      stripesFor(static_cast<size_t>(width) * height));
}

}  // namespace

void convolve_even(image<float>* src, image<float>* dst, const std::vector<float>& mask) {
  convolveTransposed<false>(src, dst, mask);
}

void convolve_odd(image<float>* src, image<float>* dst, const std::vector<float>& mask) {
  convolveTransposed<true>(src, dst, mask);
}

}  // namespace pollendrift
