// Stable radix sort on 32-bit keys, and the key of a float weight.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace pollendrift {

/// Unsigned key whose order is the order of the float weights: negative < -0 <= +0 < positive <
/// +inf, and every NaN maps to the largest key so that NaN weights sort last.
inline std::uint32_t weightKey(float w) {
  if (std::isnan(w)) return 0xFFFFFFFFu;
  std::uint32_t bits;
  std::memcpy(&bits, &w, sizeof bits);
  return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

/// The weight of a key made by weightKey (a NaN for the NaN key).
inline float weightOfKey(std::uint32_t key) {
  const std::uint32_t bits = (key & 0x80000000u) ? (key & 0x7FFFFFFFu) : ~key;
  float w;
  std::memcpy(&w, &bits, sizeof w);
  return w;
}

/// Counts of the top 16 key bits; filled while the keys are made, so that the sort needs no
/// counting pass of its own.
class RadixHistogram {
 public:
  static const int TOP_BUCKETS = 1 << 16;
  RadixHistogram() : counts_(TOP_BUCKETS, 0) {}
  static int top(std::uint32_t key) { return static_cast<int>(key >> 16); }
  void add(std::uint32_t key) { counts_[top(key)]++; }
  std::size_t count(int bucket) const { return counts_[bucket]; }
  /// Start of every bucket in the sorted array, and the total count at the end (TOP_BUCKETS + 1
  /// entries).
  std::vector<std::size_t> bucketStarts() const {
    std::vector<std::size_t> starts(TOP_BUCKETS + 1);
    std::size_t sum = 0;
    for (int b = 0; b < TOP_BUCKETS; b++) {
      starts[b] = sum;
      sum += counts_[b];
    }
    starts[TOP_BUCKETS] = sum;
    return starts;
  }

 private:
  std::vector<std::size_t> counts_;
};

namespace detail {

// Stable LSD sort of a bucket on the low 16 key bits (two 8-bit passes), from `data` through
// `scratch` and back, so the result is in `data`. A pass whose digit never changes is skipped.
template <class T, class KeyOf>
void sortLowBits(T* data, T* scratch, std::size_t n, KeyOf keyOf) {
  if (n < 2) return;
  if (n <= 16) {  // insertion sort: stable, and cheaper than two passes for tiny buckets
    for (std::size_t i = 1; i < n; i++) {
      const T item = data[i];
      const std::uint32_t k = keyOf(item);
      std::size_t j = i;
      for (; j > 0 && keyOf(data[j - 1]) > k; j--) data[j] = data[j - 1];
      data[j] = item;
    }
    return;
  }
  T* from = data;
  T* to = scratch;
  for (int shift = 0; shift < 16; shift += 8) {
    std::size_t counts[256] = {};
    for (std::size_t i = 0; i < n; i++) counts[(keyOf(from[i]) >> shift) & 255]++;
    if (counts[(keyOf(from[0]) >> shift) & 255] == n) continue;
    std::size_t sum = 0;
    for (std::size_t& c : counts) {
      const std::size_t here = c;
      c = sum;
      sum += here;
    }
    for (std::size_t i = 0; i < n; i++) to[counts[(keyOf(from[i]) >> shift) & 255]++] = from[i];
    std::swap(from, to);
  }
  if (from != data) std::memcpy(static_cast<void*>(data), from, n * sizeof(T));
}

}  // namespace detail

/// Finishes a sort whose elements are already grouped stably by the top 16 key bits (`starts`
/// from RadixHistogram::bucketStarts): sorts every bucket stably on the low 16 bits. Scratch
/// space for the largest bucket is taken from `scratch` (room for that many elements).
template <class T, class KeyOf>
void sortBuckets(T* data, const std::vector<std::size_t>& starts, T* scratch, KeyOf keyOf) {
  for (std::size_t b = 0; b + 1 < starts.size(); b++) {
    detail::sortLowBits(data + starts[b], scratch, starts[b + 1] - starts[b], keyOf);
  }
}

/// Size of the largest bucket of `starts`.
inline std::size_t largestBucket(const std::vector<std::size_t>& starts) {
  std::size_t largest = 0;
  for (std::size_t b = 0; b + 1 < starts.size(); b++) {
    largest = std::max(largest, starts[b + 1] - starts[b]);
  }
  return largest;
}

/// Sorts the n elements of `data` by keyOf(element), stably, into `buffer` (room for n
/// elements); `histogram` must count exactly these n keys. One scatter on the top 16 bits crosses
/// main memory; the buckets it makes are small enough to finish in cache (using `data` as their
/// scratch space).
template <class T, class KeyOf>
void radixSortByKey(T* data, T* buffer, std::size_t n, KeyOf keyOf,
                    const RadixHistogram& histogram) {
  const std::vector<std::size_t> starts = histogram.bucketStarts();
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  for (std::size_t i = 0; i < n; i++) buffer[next[RadixHistogram::top(keyOf(data[i]))]++] = data[i];
  sortBuckets(buffer, starts, data, keyOf);
}

}  // namespace pollendrift
