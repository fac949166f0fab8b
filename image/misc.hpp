// Small numeric helpers and the 24-bit pixel of the planar images.
#pragma once

namespace pollendrift {

typedef unsigned char uchar;

/// A 24-bit colour pixel: red, green, blue, one byte each.
struct rgb {
  uchar r, g, b;
};

/// x * x in T.
template <class T>
inline T square(const T& x) {
  return x * x;
}

/// `min` if x < min, else `max` if x > max, else x.
template <class T>
inline T bound(const T& x, const T& min, const T& max) {
  return (x < min ? min : (x > max ? max : x));
}

}  // namespace pollendrift
