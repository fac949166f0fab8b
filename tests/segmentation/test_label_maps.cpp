#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <vector>

#include "segmentation/label_maps.hpp"
#include "support/threads.hpp"

namespace pollendrift {
namespace {

TEST(sortSegmentNumbers, RenumbersInRasterOrderOfFirstAppearance) {
  cv::Mat map = (cv::Mat_<int>(2, 2) << 5, 5, 3, 5);
  EXPECT_EQ(sortSegmentNumbers(map), 2);
  EXPECT_EQ(cv::countNonZero(map != (cv::Mat_<int>(2, 2) << 1, 1, 2, 1)), 0);

  cv::Mat negatives = (cv::Mat_<int>(1, 3) << 0, -4, 0);
  EXPECT_EQ(sortSegmentNumbers(negatives), 2);
  EXPECT_EQ(cv::countNonZero(negatives != (cv::Mat_<int>(1, 3) << 1, 2, 1)), 0);

  cv::Mat empty(0, 0, CV_32S);
  EXPECT_EQ(sortSegmentNumbers(empty), 0);
}

TEST(universe2segmentation, NumbersSingletonsRowMajorOrColumnMajor) {
  universe u(6);
  cv::Mat rowMajor = universe2segmentation(&u, 2, 3, false);
  EXPECT_EQ(cv::countNonZero(rowMajor != (cv::Mat_<int>(2, 3) << 1, 2, 3, 4, 5, 6)), 0);
  // Column-major: pixel (X, Y) reads element X*2 + Y, so the first row meets 0, 2, 4.
  u.join(u.find(1), u.find(0));  // pixels (0,0) and (0,1) share a set
  cv::Mat colMajor = universe2segmentation(&u, 2, 3, true);
  EXPECT_EQ(cv::countNonZero(colMajor != (cv::Mat_<int>(2, 3) << 1, 2, 3, 1, 4, 5)), 0);
  EXPECT_TRUE(universe2segmentation(&u, 0).empty());
  EXPECT_EQ(universe2segmentation(&u, 3), (std::vector<int>{1, 1, 2}));
}

TEST(parents2segmentation, EachTreeBecomesOneSegment) {
  std::vector<int> own(6);
  std::iota(own.begin(), own.end(), 0);
  cv::Mat singletons = parents2segmentation(own.data(), 2, 3);
  EXPECT_EQ(cv::countNonZero(singletons != (cv::Mat_<int>(2, 3) << 1, 2, 3, 4, 5, 6)), 0);
  std::vector<int> zero(6, 0);
  cv::Mat one = parents2segmentation(zero.data(), 2, 3);
  EXPECT_EQ(cv::countNonZero(one != 1), 0);
}

}  // namespace
}  // namespace pollendrift

namespace pollendrift {
namespace {

// Wide value ranges take another path than compact ones; both must number alike.
TEST(sortSegmentNumbers, SparseAndCompactValueRangesNumberAlike) {
  cv::Mat compact = (cv::Mat_<int>(2, 4) << 7, 7, 3, 9, 3, 3, 8, 7);
  cv::Mat wide = compact.clone();
  wide.setTo(2000000000, wide == 9);
  wide.setTo(-2000000000, wide == 8);
  EXPECT_EQ(sortSegmentNumbers(compact), 4);
  EXPECT_EQ(sortSegmentNumbers(wide), 4);
  cv::Mat expected = (cv::Mat_<int>(2, 4) << 1, 1, 2, 3, 2, 2, 4, 1);
  EXPECT_EQ(cv::countNonZero(compact != expected), 0);
  EXPECT_EQ(cv::countNonZero(wide != expected), 0);
}

// Numbers by first appearance with an ordered map, one pixel after the other.
cv::Mat numberedOneByOne(const cv::Mat& map, int* m) {
  std::map<int, int> numbers;
  cv::Mat result(map.size(), CV_32S);
  for (int y = 0; y < map.rows; ++y) {
    for (int x = 0; x < map.cols; ++x) {
      const int next = static_cast<int>(numbers.size()) + 1;
      result.at<int>(y, x) = numbers.emplace(map.at<int>(y, x), next).first->second;
    }
  }
  *m = static_cast<int>(numbers.size());
  return result;
}

TEST(sortSegmentNumbers, SameNumbersAtOneAndManyThreads) {
  // Runs of random values (so that values recur far apart and chunks of rows share values), a
  // region of a larger map, one row, one column.
  cv::RNG rng(7);
  cv::Mat runs(333, 121, CV_32S);
  for (int y = 0; y < runs.rows; ++y) {
    for (int x = 0; x < runs.cols; ++x) {
      const bool repeat = x > 0 && rng.uniform(0, 4) != 0;
      runs.at<int>(y, x) = repeat ? runs.at<int>(y, x - 1) : rng.uniform(-50, 400);
    }
  }
  cv::Mat big(500, 400, CV_32S);
  rng.fill(big, cv::RNG::UNIFORM, 0, 3000);
  const cv::Mat maps[] = {runs, big(cv::Rect(13, 7, 250, 301)), big.row(3).clone(),
                          big.col(5).clone(), cv::Mat(40, 40, CV_32S, cv::Scalar(12))};
  for (const cv::Mat& map : maps) {
    int m = 0;
    const cv::Mat expected = numberedOneByOne(map, &m);
    for (const int threads : testing_support::kThreadCounts) {
      cv::Mat numbered = map.clone();
      if (!map.isContinuous()) numbered = big.clone()(cv::Rect(13, 7, 250, 301));
      const int count =
          testing_support::withThreads(threads, [&] { return sortSegmentNumbers(numbered); });
      EXPECT_EQ(count, m) << threads << " threads, " << map.size();
      EXPECT_EQ(cv::countNonZero(numbered != expected), 0) << threads << " threads, " << map.size();
    }
  }
}

}  // namespace
}  // namespace pollendrift
