/*
 * Turns label maps, disjoint-set forests and parent arrays into segment numbers that count from 1
 * in order of first appearance. Renumbering through a flat table runs as a series of parallel
 * passes over one shared map: find the first pixel of each value, count and number those pixels,
 * and only then overwrite the labels. Maps whose values spread too widely for such a table are
 * renumbered by one thread through an ordered map. A parent array is first joined into a forest,
 * which is then read out like any other.
 */
#include "segmentation/label_maps.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "common/global.hpp"
#include "common/parallel_work.hpp"

namespace pollendrift {

namespace {

// Rows of the map taken together as one task of the numbering.
struct RowChunks {
  int rows;
  int count;
  // Clamping to 1..rows gives every chunk at least one row when rows is positive.
  RowChunks(int rows_, std::size_t pixels)
      : rows(rows_), count(std::max(1, std::min(rows_, 2 * stripesFor(pixels)))) {}
  // Consecutive chunks meet without gaps: 10 rows in 4 chunks start at 0, 2, 5 and 7, and first(4)
  // is 10, the end of the last.
  int first(int chunk) const { return static_cast<int>(static_cast<long>(rows) * chunk / count); }
};

// Fallback for maps whose raster indices do not fit in 32 bits beside NONE. Numbers start at 1, so
// 0 in the table can mean "not met yet".
int numberSerially(cv::Mat& segmentation, int minValue, size_t range) {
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
      // The x == 0 test forces a lookup in each row, since the initial lastOld of 0 may also be a
      // real label.
      if (x == 0 || row[x] != lastOld) {
        lastOld = row[x];
        // emplace leaves an existing entry alone, so count advances only for a new value.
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

// A value's number is the rank of its first pixel among all first pixels. The first pixel of each
// value is found as the smallest raster index that carries it (an atomic minimum, contended only
// where chunks meet); then every chunk counts the first pixels it holds, and the counts summed in
// row order give each chunk its first number.
int numberByFirstAppearance(cv::Mat& segmentation, int minValue, size_t range) {
  const int cols = segmentation.cols;
  if (segmentation.rows <= 0 || cols <= 0) return 0;
  if (segmentation.total() >= 0xFFFFFFFFu) return numberSerially(segmentation, minValue, range);
  const RowChunks chunks(segmentation.rows, segmentation.total());
  const auto keyAt = [&](const int* row, int x) {
    return static_cast<size_t>(static_cast<long>(row[x]) - minValue);
  };
  const std::uint32_t NONE = 0xFFFFFFFFu;
  std::unique_ptr<std::atomic<std::uint32_t>[]> first(new std::atomic<std::uint32_t>[range]);
  // Every entry must hold NONE before the search, as it has to lose against any real index.
  cv::parallel_for_(
      cv::Range(0, static_cast<int>((range + 4095) / 4096)),
      [&](const cv::Range& blocks) {
        const size_t end = std::min(range, static_cast<size_t>(blocks.end) * 4096);
        for (size_t k = static_cast<size_t>(blocks.start) * 4096; k < end; ++k) {
          first[k].store(NONE, std::memory_order_relaxed);
        }
      },
      stripesFor(range));
  cv::parallel_for_(cv::Range(0, chunks.count), [&](const cv::Range& part) {
    for (int y = chunks.first(part.start); y < chunks.first(part.end); ++y) {
      const int* row = segmentation.ptr<int>(y);
      size_t last = range;  // neighbours mostly repeat a value: it was just seen at a smaller index
      for (int x = 0; x < cols; ++x) {
        const size_t key = keyAt(row, x);
        if (key == last) continue;
        last = key;
        const std::uint32_t index = static_cast<std::uint32_t>(y) * cols + x;
        std::uint32_t seen = first[key].load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends once this index is stored or another
        // thread has stored a smaller one.
        while (index < seen &&
               !first[key].compare_exchange_weak(seen, index, std::memory_order_relaxed)) {
        }
      }
    }
  });
  // Shifted by one for the running sum: chunks holding 3, 0 and 2 first pixels give 0, 3, 3, 5, so
  // the last chunk numbers its own 4 and 5.
  std::vector<int> firstNumber(static_cast<size_t>(chunks.count) + 1, 0);
  const auto isFirst = [&](const int* row, int y, int x) {
    return first[keyAt(row, x)].load(std::memory_order_relaxed) ==
           static_cast<std::uint32_t>(y) * cols + x;
  };
  cv::parallel_for_(cv::Range(0, chunks.count), [&](const cv::Range& part) {
    for (int chunk = part.start; chunk < part.end; ++chunk) {
      int count = 0;
      for (int y = chunks.first(chunk); y < chunks.first(chunk + 1); ++y) {
        const int* row = segmentation.ptr<int>(y);
        for (int x = 0; x < cols; ++x) count += isFirst(row, y, x);
      }
      firstNumber[chunk + 1] = count;
    }
  });
  for (int chunk = 0; chunk < chunks.count; ++chunk) firstNumber[chunk + 1] += firstNumber[chunk];
  std::vector<int> numbers(range, 0);
  cv::parallel_for_(cv::Range(0, chunks.count), [&](const cv::Range& part) {
    for (int chunk = part.start; chunk < part.end; ++chunk) {
      int number = firstNumber[chunk];
      for (int y = chunks.first(chunk); y < chunks.first(chunk + 1); ++y) {
        const int* row = segmentation.ptr<int>(y);
        for (int x = 0; x < cols; ++x) {
          // Just one pixel is first for each value, so no two threads write the same entry.
          if (isFirst(row, y, x)) numbers[keyAt(row, x)] = ++number;
        }
      }
    }
  });
  first.reset();
  // Overwriting has to come last, because isFirst reads the old labels from the map.
  cv::parallel_for_(
      cv::Range(0, segmentation.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          int* row = segmentation.ptr<int>(y);
          for (int x = 0; x < cols; ++x) row[x] = numbers[keyAt(row, x)];
        }
      },
      stripesFor(segmentation.total()));
  return firstNumber[chunks.count];
}

int sortSegmentNumbers(cv::Mat& segmentation) {
  if (segmentation.rows <= 0 || segmentation.cols <= 0) return 0;
  double minValue = 0, maxValue = 0;
  cv::minMaxLoc(segmentation, &minValue, &maxValue);
  // The difference is taken in double, where the full span of int values cannot overflow.
  const size_t range = static_cast<size_t>(maxValue - minValue) + 1;
  // Keeps the table in proportion to the map: 100 pixels allow a range of up to 1424 values.
  if (range <= 4 * segmentation.total() + 1024) {
    return numberByFirstAppearance(segmentation, static_cast<int>(minValue), range);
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
    // Pixels are visited in raster order either way; widthFirst changes only which element a pixel
    // reads. With height 3 and width 4, X = 2, Y = 1 is element 7 if true, otherwise 6.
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
  // A root may lie beyond length - 1 when the forest has more elements, which a table of length
  // entries could not hold.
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
    // Roots name themselves and so give a == b; the test also keeps join to two different roots.
    if (a != b) forest.join(a, b);
  }
  // True because the parent array is column-major.
  return universe2segmentation(&forest, height, width, true);
}

}  // namespace pollendrift
