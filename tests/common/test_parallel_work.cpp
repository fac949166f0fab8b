/*
 * Checks how a number of items is divided into stripes. The thread count and the items per stripe
 * are process-wide settings, so the test saves both and puts them back.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "common/parallel_work.hpp"

namespace pollendrift {
namespace {

TEST(stripesFor, OnePerItemsPerStripeAtMostFourPerThread) {
  const int threadsBefore = cv::getNumThreads();
  const std::size_t itemsBefore = itemsPerStripe();
  cv::setNumThreads(8);
  setItemsPerStripe(1000);
  // Whole thousands count, with at least one stripe: 2999 gives 2. Eight threads cap the result at
  // 4 * 8 = 32, so 33000 gives 32.
  const std::pair<std::size_t, int> cases[] = {{0, 1},      {999, 1},    {1000, 1},     {2999, 2},
                                               {32000, 32}, {33000, 32}, {1u << 30, 32}};
  for (const auto& [items, stripes] : cases) EXPECT_EQ(stripesFor(items), stripes) << items;
  cv::setNumThreads(1);
  EXPECT_EQ(stripesFor(32000), 4);
  setItemsPerStripe(0);  // taken as one
  EXPECT_EQ(itemsPerStripe(), 1U);
  EXPECT_EQ(stripesFor(3), 3);
  cv::setNumThreads(threadsBefore);
  setItemsPerStripe(itemsBefore);
  EXPECT_EQ(itemsPerStripe(), std::size_t{1} << 18);
}

}  // namespace
}  // namespace pollendrift
