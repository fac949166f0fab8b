// Uninitialised arrays of hundreds of megabytes for the pixel-graph passes.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pollendrift {

/// A fixed-size array of trivially copyable T, left uninitialised (its users write every element
/// before reading it). The block is aligned to 2 MiB and offered to the kernel for huge pages:
/// the segmentation walks such arrays in weight order, that is at random, and with 4 KiB pages
/// nearly every access would also miss the TLB. Throws std::bad_alloc when memory runs out.
template <class T>
class LargeArray {
 public:
  LargeArray() = default;
  explicit LargeArray(std::size_t n) : size_(n) {
    if (n == 0) return;
    const std::size_t bytes = (n * sizeof(T) + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    data_ = static_cast<T*>(std::aligned_alloc(HUGE_PAGE, bytes));
    if (data_ == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(data_, bytes, MADV_HUGEPAGE);  // only a hint: without huge pages it is just slower
#endif
  }
  ~LargeArray() { std::free(data_); }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;
  LargeArray(LargeArray&& other) noexcept { swap(other); }
  LargeArray& operator=(LargeArray&& other) noexcept {
    LargeArray gone(std::move(other));
    swap(gone);
    return *this;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  /// Forgets the elements from n on (the memory stays reserved).
  void shrink(std::size_t n) {
    if (n < size_) size_ = n;
  }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  static const std::size_t HUGE_PAGE = std::size_t(2) << 20;
  void swap(LargeArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace pollendrift
