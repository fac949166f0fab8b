#include "features/boundary_refinement.hpp"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <opencv2/imgproc.hpp>

namespace pollendrift {

std::vector<float> objectColourShare(const std::vector<double>& objectCounts,
                                     const std::vector<double>& backgroundCounts) {
  if (objectCounts.size() != backgroundCounts.size()) return {};
  const double cells = static_cast<double>(objectCounts.size());
  const double objectTotal = std::accumulate(objectCounts.begin(), objectCounts.end(), 0.0) + cells;
  const double backgroundTotal =
      std::accumulate(backgroundCounts.begin(), backgroundCounts.end(), 0.0) + cells;
  std::vector<float> share(objectCounts.size());
  for (size_t b = 0; b < share.size(); ++b) {
    const double pf = (objectCounts[b] + 1.0) / objectTotal;
    const double pb = (backgroundCounts[b] + 1.0) / backgroundTotal;
    share[b] = static_cast<float>(pf / (pf + pb));
  }
  return share;
}

namespace {

// The photo is cut into tiles of this many pixels a side; only tiles near a boundary of the
// superpixel mask are refined, each on its own (in parallel) with a margin that makes its result
// the same as that of the whole photo at once.
constexpr int kTile = 64;

struct TileGrid {
  int columns = 0, rows = 0;
  std::vector<uchar> has;  // bit 0: a background pixel in the tile, bit 1: an object pixel
};

// Refines the pixels of `inner` (a tile) into `refined`, reading `coarse` around it.
// Sum of the integral image `sum` (of a picture h x w) over rows y0..y1 and columns x0..x1.
inline int boxSum(const cv::Mat& sum, int y0, int y1, int x0, int x1) {
  return sum.at<int>(y1 + 1, x1 + 1) - sum.at<int>(y0, x1 + 1) - sum.at<int>(y1 + 1, x0) +
         sum.at<int>(y0, x0);
}

void refineTile(const cv::Mat& segmentation, const std::vector<float>& score, const cv::Mat& cells,
                const std::vector<float>& share, const BoundaryRefinement& settings,
                const cv::Mat& coarse, cv::Rect inner, cv::Mat& refined, bool& cellsFit) {
  // `refined` receives the tile alone (inner.size()).
  const cv::Rect whole(0, 0, coarse.cols, coarse.rows);
  const int medianRadius = settings.medianSize > 1 ? (settings.medianSize | 1) / 2 : 0;
  const int band = settings.bandRadius;
  // The median needs decisions medianRadius around the tile; each needs the band, which needs
  // the superpixel mask bandRadius further out. Windows are clipped to the photo, and the margins
  // hold every pixel of a window inside it, so a tile gives what the whole photo at once gives.
  const cv::Rect decided =
      cv::Rect(inner.x - medianRadius, inner.y - medianRadius, inner.width + 2 * medianRadius,
               inner.height + 2 * medianRadius) &
      whole;
  const cv::Rect read = cv::Rect(decided.x - band, decided.y - band, decided.width + 2 * band,
                                 decided.height + 2 * band) &
                        whole;
  // On a 0/1 mask, a window holds both classes when its sum lies strictly between 0 and its
  // size: integral images make that (and the median, a majority) cost the same for any radius.
  cv::Mat sum;
  cv::integral(coarse(read), sum, CV_32S);
  const cv::Point offset = decided.tl() - read.tl();
  cv::Mat decision = coarse(decided).clone();
  cv::Mat inBandAll(decided.size(), CV_8U, cv::Scalar(0));
  const double weight = settings.superpixelWeight;
  const int segments = static_cast<int>(score.size());
  const int cellCount = static_cast<int>(share.size());
  for (int r = 0; r < decided.height; ++r) {
    const int y = r + offset.y;
    const int y0 = std::max(0, y - band), y1 = std::min(read.height - 1, y + band);
    const int* label = segmentation.ptr<int>(decided.y + r) + decided.x;
    const int* cell = cells.ptr<int>(decided.y + r) + decided.x;
    uchar* out = decision.ptr<uchar>(r);
    uchar* inBand = inBandAll.ptr<uchar>(r);
    for (int c = 0; c < decided.width; ++c) {
      const int x = c + offset.x;
      const int x0 = std::max(0, x - band), x1 = std::min(read.width - 1, x + band);
      const int objects = boxSum(sum, y0, y1, x0, x1);
      if (objects == 0 || objects == (y1 - y0 + 1) * (x1 - x0 + 1)) continue;
      inBand[c] = 1;
      const int s = label[c];
      const double f = s >= 1 && s <= segments ? score[s - 1] : 0.0;
      if (cell[c] < 0 || cell[c] >= cellCount) {
        cellsFit = false;
        continue;
      }
      out[c] = weight * f + (1.0 - weight) * share[cell[c]] > 0.5 ? 1 : 0;
    }
  }
  const cv::Rect back(inner.tl() - decided.tl(), inner.size());
  if (medianRadius > 0) {
    cv::Mat decisions;
    cv::integral(decision, decisions, CV_32S);
    cv::Mat result = decision(back).clone();
    for (int r = 0; r < inner.height; ++r) {
      const int y = r + back.y;
      const int y0 = std::max(0, y - medianRadius),
                y1 = std::min(decided.height - 1, y + medianRadius);
      const uchar* inBand = inBandAll.ptr<uchar>(y) + back.x;
      uchar* out = result.ptr<uchar>(r);
      for (int c = 0; c < inner.width; ++c) {
        if (inBand[c] == 0) continue;
        const int x = c + back.x;
        const int x0 = std::max(0, x - medianRadius),
                  x1 = std::min(decided.width - 1, x + medianRadius);
        const int twice = 2 * boxSum(decisions, y0, y1, x0, x1);
        const int count = (y1 - y0 + 1) * (x1 - x0 + 1);
        if (twice != count) out[c] = twice > count ? 1 : 0;
      }
    }
    refined = result;
  } else {
    decision(back).copyTo(refined);
  }
}

}  // namespace

cv::Mat refineBoundary(const cv::Mat& segmentation, const std::vector<float>& score,
                       const cv::Mat& cells, const std::vector<float>& share,
                       const BoundaryRefinement& settings) {
  cv::Mat mask;
  refineBoundary(segmentation, score, cells, share, settings, mask);
  return mask;
}

void refineBoundary(const cv::Mat& segmentation, const std::vector<float>& score,
                    const cv::Mat& cells, const std::vector<float>& share,
                    const BoundaryRefinement& settings, cv::Mat& mask) {
  if (mask.u != nullptr && mask.u->refcount > 1) mask.release();
  if (segmentation.type() != CV_32SC1) {
    mask.release();
    return;
  }
  const int segments = static_cast<int>(score.size());
  TileGrid grid;
  grid.columns = (segmentation.cols + kTile - 1) / kTile;
  grid.rows = (segmentation.rows + kTile - 1) / kTile;
  grid.has.assign(static_cast<size_t>(grid.columns) * grid.rows, 0);
  mask.create(segmentation.size(), CV_8U);
  cv::Mat& coarse = mask;
  // The class of each segment number, 0 (background) for numbers without a score.
  std::vector<uchar> classOf(static_cast<size_t>(segments) + 1, 0);
  for (int s = 1; s <= segments; ++s) classOf[s] = score[s - 1] > 0.5F ? 1 : 0;
  const auto lookUp = [&classOf, segments](int s) {
    return static_cast<unsigned>(s) <= static_cast<unsigned>(segments) ? classOf[s] : uchar{0};
  };
  // One band of tiles per task: each task writes its own tiles' flags.
  cv::parallel_for_(cv::Range(0, grid.rows), [&](const cv::Range& tileRows) {
    for (int tr = tileRows.start; tr < tileRows.end; ++tr) {
      uchar* has = grid.has.data() + static_cast<size_t>(tr) * grid.columns;
      for (int r = tr * kTile; r < std::min(segmentation.rows, (tr + 1) * kTile); ++r) {
        const int* label = segmentation.ptr<int>(r);
        uchar* out = coarse.ptr<uchar>(r);
        for (int tc = 0; tc < grid.columns; ++tc) {
          const int end = std::min(segmentation.cols, (tc + 1) * kTile);
          uchar any = 0, all = 1;
          for (int c = tc * kTile; c < end; ++c) {
            const uchar object = lookUp(label[c]);
            out[c] = object;
            any |= object;
            all &= object;
          }
          has[tc] |= static_cast<uchar>((any != 0 ? 2U : 0U) | (all == 0 ? 1U : 0U));
        }
      }
    }
  });
  if (cells.type() != CV_32SC1 || cells.size() != segmentation.size() || settings.bandRadius < 1 ||
      segmentation.empty()) {
    return;
  }
  const int medianRadius = settings.medianSize > 1 ? (settings.medianSize | 1) / 2 : 0;
  // Tiles whose pixels may lie in the band: a tile with both classes, or one next to a tile
  // with the class it lacks. The band reaches further than the next tile only for wide bands.
  const int reach = (settings.bandRadius + medianRadius + kTile - 1) / kTile;
  std::vector<cv::Rect> active;
  for (int tr = 0; tr < grid.rows; ++tr) {
    for (int tc = 0; tc < grid.columns; ++tc) {
      const uchar own = grid.has[static_cast<size_t>(tr) * grid.columns + tc];
      uchar around = 0;
      for (int dr = -reach; dr <= reach; ++dr) {
        for (int dc = -reach; dc <= reach; ++dc) {
          const int r = tr + dr, c = tc + dc;
          if (r < 0 || c < 0 || r >= grid.rows || c >= grid.columns) continue;
          around |= grid.has[static_cast<size_t>(r) * grid.columns + c];
        }
      }
      if (own == 3 || around == 3) {
        active.emplace_back(tc * kTile, tr * kTile, std::min(kTile, segmentation.cols - tc * kTile),
                            std::min(kTile, segmentation.rows - tr * kTile));
      }
    }
  }
  // Tiles are refined apart, reading the superpixel mask, and written into it once all are done.
  std::vector<cv::Mat> refined(active.size());
  std::atomic<bool> cellsFit{true};
  cv::parallel_for_(cv::Range(0, static_cast<int>(active.size())), [&](const cv::Range& range) {
    bool fit = true;
    for (int k = range.start; k < range.end; ++k) {
      refineTile(segmentation, score, cells, share, settings, coarse, active[k], refined[k], fit);
    }
    if (!fit) cellsFit = false;
  });
  if (!cellsFit) return;
  for (size_t k = 0; k < active.size(); ++k) refined[k].copyTo(coarse(active[k]));
}

}  // namespace pollendrift
