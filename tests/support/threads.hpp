// Runs a piece of code with a given number of OpenCV threads, so that a test can hold the result
// of one thread against that of many.
#pragma once

#include <opencv2/core.hpp>

#include "common/parallel_work.hpp"

namespace pollendrift {
namespace testing_support {

/// Calls f() with cv::setNumThreads(threads) in force and restores the previous setting after.
/// Meanwhile every parallel pass is cut into stripes of one item, so that the small images of the
/// tests are shared out as finely as a large photo (four stripes on one thread, 64 on 16).
template <class F>
auto withThreads(int threads, F f) {
  struct Restore {
    int before = cv::getNumThreads();
    std::size_t items = itemsPerStripe();
    ~Restore() {
      cv::setNumThreads(before);
      setItemsPerStripe(items);
    }
  } restore;
  cv::setNumThreads(threads);
  setItemsPerStripe(1);
  return f();
}

/// The thread counts every result is compared at: one, and more than this machine may have.
inline constexpr int kThreadCounts[] = {1, 16};

}  // namespace testing_support
}  // namespace pollendrift
