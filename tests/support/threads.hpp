// Runs a piece of code with a given number of OpenCV threads, so that a test can hold the result
// of one thread against that of many.
#pragma once

#include <opencv2/core.hpp>

namespace pollendrift {
namespace testing_support {

/// Calls f() with cv::setNumThreads(threads) in force and restores the previous setting after.
template <class F>
auto withThreads(int threads, F f) {
  struct Restore {
    int before = cv::getNumThreads();
    ~Restore() { cv::setNumThreads(before); }
  } restore;
  cv::setNumThreads(threads);
  return f();
}

/// The thread counts every result is compared at: one, and more than this machine may have.
inline constexpr int kThreadCounts[] = {1, 16};

}  // namespace testing_support
}  // namespace pollendrift
