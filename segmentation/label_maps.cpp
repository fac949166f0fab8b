#include "segmentation/label_maps.hpp"

#include <map>

#include "common/global.hpp"

namespace pollendrift {

int sortSegmentNumbers(cv::Mat& segmentation) {
  std::map<int, int> numbers;
  int count = 1;
  for (int y = 0; y < segmentation.rows; ++y) {
    const int* row = segmentation.ptr<int>(y);
    for (int x = 0; x < segmentation.cols; ++x) {
      if (numbers.emplace(row[x], count).second) ++count;
    }
  }
  for (int y = 0; y < segmentation.rows; ++y) {
    int* row = segmentation.ptr<int>(y);
    // Neighbouring pixels mostly share a segment: reuse the last lookup.
    int lastOld = 0, lastNew = 0;
    bool haveLast = false;
    for (int x = 0; x < segmentation.cols; ++x) {
      if (!haveLast || row[x] != lastOld) {
        lastOld = row[x];
        lastNew = numbers[lastOld];
        haveLast = true;
      }
      row[x] = lastNew;
    }
  }
  return count - 1;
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
