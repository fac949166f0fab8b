// The memory check that refuses photos whose preparation this machine cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <opencv2/core.hpp>
#include <string>
#include <utility>

#include "app/memory_check.hpp"
#include "app/preparation.hpp"
#include "support/address_space.hpp"

namespace pollendrift {
namespace {

using testing_support::leaveOnly;

constexpr std::uint64_t kMB = 1 << 20;

TEST(segmentStageBytes, IsDenseAffinityWhereMadePlusPerSegmentDataAndSaturates) {
  const Recipe& classic = classicRecipe();
  EXPECT_EQ(segmentStageBytes(0, classic), 0U);
  // Each segment has a histogram of 16^3 floats and its share of the sparse affinities; the dense
  // W (4 bytes per pair) counts up to kDenseAffinityLimit segments. 30760 segments, as a
  // 12-megapixel photo of pure noise gives, would need 3.5 GB for W alone.
  const std::uint64_t perSegment =
      16 * 16 * 16 * 4 + kPreparationBytesPerSegment + kSparseAffinityBytesPerSegment;
  const std::uint64_t limit = kDenseAffinityLimit;
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {1, 4 + perSegment},
      {limit, limit * limit * 4 + limit * perSegment},
      {limit + 1, (limit + 1) * perSegment},
      {30760, 30760 * perSegment}};
  for (const auto& [m, bytes] : cases) EXPECT_EQ(segmentStageBytes(m, classic), bytes) << m;
  EXPECT_EQ(segmentStageBytes(std::uint64_t{1} << 60, classic),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(pixelStageBytes(12000000), 12000000ULL * kPreparationBytesPerPixel);
  EXPECT_EQ(pixelStageBytes(std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::uint64_t>::max());
}

TEST(histogramBytesPerSegment, FollowsTheRecipesBinSize) {
  // Bin size -> cells per channel: 16 -> 16, 32 -> 8, 100 -> 3 (256 / 100 rounded up), 1 -> 256.
  const std::pair<int, std::uint64_t> cases[] = {{16, 16}, {32, 8}, {100, 3}, {1, 256}};
  for (const auto& [binSize, cells] : cases) {
    Recipe recipe;
    recipe.histogramBinSize = binSize;
    EXPECT_EQ(histogramBytesPerSegment(recipe), cells * cells * cells * 4) << binSize;
  }
}

TEST(tooLargeMessage, RefusesWhatDoesNotFitIntoSevenEighthsOfTheFreeMemory) {
  EXPECT_EQ(tooLargeMessage("its 10 segments", 700 * kMB, 800 * kMB), std::nullopt);
  EXPECT_EQ(tooLargeMessage("its 10 segments", 5000 * kMB, std::nullopt), std::nullopt);
  EXPECT_EQ(tooLargeMessage("its 102624 segments", 701 * kMB, 800 * kMB),
            "checkMemoryFor: the photo is too large for this machine: its 102624 segments would "
            "take about 701 MB, 800 MB are free");
  EXPECT_NE(tooLargeMessage("x", 1, 0), std::nullopt);
}

TEST(availableMemoryBytes, IsKnownHereAndBoundedByTheAddressSpaceLimit) {
  const auto free = availableMemoryBytes();
  ASSERT_TRUE(free.has_value()) << "/proc/meminfo has no MemAvailable";
  EXPECT_GT(*free, 0U);
  // In a child: an address-space limit 256 MB above what the process maps (which is terabytes
  // in a sanitizer build) leaves at most that free, and checkMemoryFor refuses a gigabyte.
  EXPECT_EXIT(
      {
        if (!leaveOnly(256 * kMB)) std::exit(2);
        const auto bounded = availableMemoryBytes();
        const bool ok =
            bounded && *bounded <= 256 * kMB && !checkMemoryFor("its pixels", 1024 * kMB);
        std::exit(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST(preparePhoto, RefusesAPhotoWhosePixelsDoNotFitWithOneLine) {
  // 2000 x 2000 pixels take about 256 MB to segment; with 64 MB left the preparation stops
  // before the segmentation, says so and makes nothing.
  const cv::Mat photo(2000, 2000, CV_8UC3, cv::Scalar(10, 120, 200));
  testing::internal::CaptureStdout();  // the child writes into the same capture
  EXPECT_EXIT(
      {
        if (!leaveOnly(64 * kMB)) std::exit(2);
        const Preparation run = preparePhoto(photo);
        std::exit(run.tooLarge && run.segmentation.empty() && run.W.empty() ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(said.rfind("checkMemoryFor: the photo is too large for this machine: its 4000000 "
                       "pixels would take about 245 MB, ",
                       0),
            0U)
      << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  const Preparation fits = preparePhoto(cv::Mat(40, 60, CV_8UC3, cv::Scalar(1, 2, 3)));
  EXPECT_FALSE(fits.tooLarge);
  EXPECT_EQ(fits.m, 1);
}

}  // namespace
}  // namespace pollendrift
