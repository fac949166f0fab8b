#include "segmentation/label_maps.hpp"

#include <map>

#include "common/global.hpp"

namespace pollendrift {

namespace {

// Renumbering through a flat table indexed by value - minValue, for maps whose values span a
// range not much larger than the map itself (every segmentation's output does).
int sortSegmentNumbersByTable(cv::Mat& segmentation, int minValue, size_t range) {
  std::vector<int> numbers(range, 0);
  int count = 1;
  for (int y = 0; y < segmentation.rows; ++y) {
    int* row = segmentation.ptr<int>(y);
    for (int x = 0; x < segmentation.cols; ++x) {
      int& number = numbers[static_cast<size_t>(static_cast<long>(row[x]) - minValue)];
      if (number == 0) number = count++;
      row[x] = number;
    }
  }
  return count - 1;
}

int sortSegmentNumbersByMap(cv::Mat& segmentation) {
  std::map<int, int> numbers;
  int count = 1;
  for (int y = 0; y < segmentation.rows; ++y) {
    int* row = segmentation.ptr<int>(y);
    // Neighbouring pixels mostly share a segment: reuse the last lookup.
    int lastOld = 0, lastNew = 0;
    for (int x = 0; x < segmentation.cols; ++x) {
      if (x == 0 || row[x] != lastOld) {
        lastOld = row[x];
        auto found = numbers.emplace(lastOld, count);
        if (found.second) ++count;
        lastNew = found.first->second;
      }
      row[x] = lastNew;
    }
  }
  return count - 1;
}

}  // namespace

int sortSegmentNumbers(cv::Mat& segmentation) {
  if (segmentation.rows <= 0 || segmentation.cols <= 0) return 0;
  double minValue = 0, maxValue = 0;
  cv::minMaxLoc(segmentation, &minValue, &maxValue);
  const size_t range = static_cast<size_t>(maxValue - minValue) + 1;
  if (range <= 4 * segmentation.total() + 1024) {
    return sortSegmentNumbersByTable(segmentation, static_cast<int>(minValue), range);
  }
  return sortSegmentNumbersByMap(segmentation);
}

cv::Mat universe2segmentation(universe* u, int height, int width, bool widthFirst) {
  cv::Mat result(height, width, CV_32S);
  // Roots are element indices, so a flat table replaces the ordered map: same numbering, O(n).
  std::vector<int> numbers(static_cast<size_t>(height > 0 && width > 0 ? height * width : 0), 0);
  int count = 1;
  for (int Y = 0; Y < height; ++Y) {
    int* row = result.ptr<int>(Y);
    for (int X = 0; X < width; ++X) {
      long index = 0;
      if (widthFirst) {
        YXLocationToIndex(index, X, Y, width, height, 0);
      } else {
        YXLocationToIndex(index, Y, X, height, width, 0);
      }
      int& number = numbers[u->find(static_cast<int>(index))];
      if (number == 0) number = count++;
      row[X] = number;
    }
  }
  return result;
}

std::vector<int> universe2segmentation(universe* u, int length) {
  std::vector<int> result;
  result.reserve(length > 0 ? length : 0);
  std::map<int, int> numbers;
  int count = 1;
  for (int i = 0; i < length; ++i) {
    auto found = numbers.emplace(u->find(i), count);
    if (found.second) ++count;
    result.push_back(found.first->second);
  }
  return result;
}

cv::Mat parents2segmentation(const int* parents, int height, int width) {
  const int n = height * width;
  universe forest(n);
  for (int i = 0; i < n; ++i) {
    const int a = forest.find(i);
    const int b = forest.find(parents[i]);
    if (a != b) forest.join(a, b);
  }
  return universe2segmentation(&forest, height, width, true);
}

}  // namespace pollendrift
