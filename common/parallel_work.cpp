/*
 * Sizes parallel passes from OpenCV's thread count and one process-wide atomic grain size.
 */
#include "common/parallel_work.hpp"

#include <algorithm>
#include <atomic>
#include <opencv2/core.hpp>

namespace pollendrift {
namespace {

std::atomic<std::size_t> stripeItems{std::size_t{1} << 18};

}  // namespace

std::size_t itemsPerStripe() { return stripeItems.load(std::memory_order_relaxed); }

void setItemsPerStripe(std::size_t items) {
  // A stored 0 would make stripesFor divide by zero.
  stripeItems.store(std::max<std::size_t>(1, items), std::memory_order_relaxed);
}

int stripesFor(std::size_t items) {
  const std::size_t most = 4 * static_cast<std::size_t>(std::max(1, cv::getNumThreads()));
  // With 8 threads and the default grain, 1,000,000 items give 3 stripes.
  return static_cast<int>(std::max<std::size_t>(1, std::min(most, items / itemsPerStripe())));
}

}  // namespace pollendrift
