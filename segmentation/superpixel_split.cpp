/*
 * Runs one shortest-path search from both groups of points at once, so a pixel is settled by the
 * group that reaches it first. The queue may hold several entries for a pixel, and the arrays over
 * the clipped area tell which one is current. Labels are rewritten only after the search, because
 * the search recognises the segment by its old label.
 */
#include "segmentation/superpixel_split.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>

namespace pollendrift {

std::vector<int> splitSegmentGeodesically(cv::Mat& segmentation, int label, int newLabel,
                                          const cv::Mat& cost, cv::Rect area,
                                          const std::vector<cv::Point>& keep,
                                          const std::vector<cv::Point>& move) {
  // An empty keep is accepted, and then every pixel reached from move changes its label.
  if (segmentation.type() != CV_32SC1 || cost.type() != CV_32FC1 ||
      cost.size() != segmentation.size() || label == newLabel || move.empty() ||
      !segmentation.isContinuous()) {
    return {};
  }
  area &= cv::Rect(0, 0, segmentation.cols, segmentation.rows);
  if (area.empty()) return {};
  const int width = area.width;
  const auto local = [&](int x, int y) { return (y - area.y) * width + (x - area.x); };
  const auto inside = [&](int x, int y) {
    return area.contains(cv::Point(x, y)) && segmentation.at<int>(y, x) == label;
  };

  // Distance and winning group per pixel of the area; the group with the smaller tag wins ties,
  // because equal distances leave the queue in tag order.
  constexpr double kUnreached = std::numeric_limits<double>::infinity();
  std::vector<double> distance(static_cast<size_t>(area.area()), kUnreached);
  std::vector<char> group(static_cast<size_t>(area.area()), -1);
  // The start value 2 is above both tags, so either group can claim a pixel that has none yet.
  std::vector<char> tentative(static_cast<size_t>(area.area()), 2);
  using Entry = std::tuple<double, int, int>;  // distance, group (0 keep, 1 move), local index
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  const auto seed = [&](const std::vector<cv::Point>& points, int tag) {
    for (const cv::Point& p : points) {
      if (!inside(p.x, p.y)) continue;
      const int k = local(p.x, p.y);
      // Drops repeated points. As keep is seeded first, a pixel named in both groups stays with
      // keep.
      if (distance[k] == 0.0 && tentative[k] <= tag) continue;
      distance[k] = 0.0;
      tentative[k] = static_cast<char>(tag);
      queue.emplace(0.0, tag, k);
    }
  };
  seed(keep, 0);
  seed(move, 1);
  const double diagonal = std::sqrt(2.0);
  while (!queue.empty()) {
    const auto [d, tag, k] = queue.top();
    queue.pop();
    // Entries overtaken by a shorter path or a smaller tag are still in the queue and are
    // discarded here.
    if (group[k] >= 0 || tag != tentative[k] || d != distance[k]) continue;
    group[k] = static_cast<char>(tag);
    const int x = area.x + k % width, y = area.y + k / width;
    const double here = 1.0 + cost.at<float>(y, x);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if ((dx == 0 && dy == 0) || !inside(x + dx, y + dy)) continue;
        const int n = local(x + dx, y + dy);
        if (group[n] >= 0) continue;
        // Costs 0 and 0.5 give 0.5 * (1 + 1.5) = 1.25 for a straight step and about 1.77 for a
        // diagonal one. Settling pixels in queue order relies on steps not being negative, so
        // costs should not fall below -1.
        const double step = (dx != 0 && dy != 0 ? diagonal : 1.0) * 0.5 *
                            (here + 1.0 + cost.at<float>(y + dy, x + dx));
        if (d + step < distance[n] || (d + step == distance[n] && tag < tentative[n])) {
          distance[n] = d + step;
          tentative[n] = static_cast<char>(tag);
          queue.emplace(d + step, tag, n);
        }
      }
    }
  }
  std::vector<int> moved;
  for (int y = area.y; y < area.y + area.height; ++y) {
    int* row = segmentation.ptr<int>(y);
    for (int x = area.x; x < area.x + area.width; ++x) {
      // Pixels that no path reached still have group -1 and keep their label.
      if (row[x] == label && group[local(x, y)] == 1) {
        row[x] = newLabel;
        moved.push_back(y * segmentation.cols + x);
      }
    }
  }
  return moved;
}

}  // namespace pollendrift
