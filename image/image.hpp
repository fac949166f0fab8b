// Planar image grid used by the graph segmentation and the PNM files.
#pragma once

#include <cstring>

namespace pollendrift {

/// A w x h grid of T, stored row-major in one block; access[y][x] is the pixel at column x, row y.
/// Owns its pixels; not copyable.
template <class T>
class image {
 public:
  /// Allocates width x height pixels; zero-fills them when `init` is true.
  image(const int width, const int height, const bool init = true);
  ~image();
  image(const image&) = delete;
  image& operator=(const image&) = delete;

  /// Sets every pixel to `val`.
  void init(const T& val);
  int width() const { return w; }
  int height() const { return h; }

  T* data;
  T** access;
  int w, h;
};

template <class T>
image<T>::image(const int width, const int height, const bool init) : w(width), h(height) {
  const long n = static_cast<long>(w) * h;
  data = new T[n > 0 ? n : 1];
  access = new T*[h > 0 ? h : 1];
  for (int i = 0; i < h; i++) access[i] = data + static_cast<long>(i) * w;
  if (init && n > 0) std::memset(static_cast<void*>(data), 0, n * sizeof(T));
}

template <class T>
image<T>::~image() {
  delete[] data;
  delete[] access;
}

template <class T>
void image<T>::init(const T& val) {
  const long n = static_cast<long>(w) * h;
  for (long i = 0; i < n; i++) data[i] = val;
}

/// Pixel of image `im` at column x, row y.
template <class T>
inline T& imRef(image<T>* im, int x, int y) {
  return im->access[y][x];
}

}  // namespace pollendrift
