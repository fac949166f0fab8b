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
void refineTile(const cv::Mat& segmentation, const std::vector<float>& score, const cv::Mat& cells,
                const std::vector<float>& share, const BoundaryRefinement& settings,
                const cv::Mat& coarse, cv::Rect inner, cv::Mat& refined, bool& cellsFit) {
  // `refined` receives the tile alone (inner.size()).
  const cv::Rect whole(0, 0, coarse.cols, coarse.rows);
  const int medianRadius = settings.medianSize > 1 ? (settings.medianSize | 1) / 2 : 0;
  const int band = settings.bandRadius;
  // The median needs decisions medianRadius around the tile; each needs the band, which needs
  // the superpixel mask bandRadius further out.
  const cv::Rect decided =
      cv::Rect(inner.x - medianRadius, inner.y - medianRadius, inner.width + 2 * medianRadius,
               inner.height + 2 * medianRadius) &
      whole;
  const cv::Rect read = cv::Rect(decided.x - band, decided.y - band, decided.width + 2 * band,
                                 decided.height + 2 * band) &
                        whole;
  const cv::Mat square =
      cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * band + 1, 2 * band + 1));
  // Outside the photo, morphology ignores the missing pixels; inside it the margin holds them.
  cv::Mat grown, shrunk;
  cv::dilate(coarse(read), grown, square, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
             cv::morphologyDefaultBorderValue());
  cv::erode(coarse(read), shrunk, square, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
            cv::morphologyDefaultBorderValue());
  const cv::Point offset = decided.tl() - read.tl();
  cv::Mat decision = coarse(decided).clone();
  cv::Mat inBandAll(decided.size(), CV_8U, cv::Scalar(0));
  const double weight = settings.superpixelWeight;
  const int segments = static_cast<int>(score.size());
  const int cellCount = static_cast<int>(share.size());
  for (int r = 0; r < decided.height; ++r) {
    const uchar* g = grown.ptr<uchar>(r + offset.y) + offset.x;
    const uchar* e = shrunk.ptr<uchar>(r + offset.y) + offset.x;
    const int* label = segmentation.ptr<int>(decided.y + r) + decided.x;
    const int* cell = cells.ptr<int>(decided.y + r) + decided.x;
    uchar* out = decision.ptr<uchar>(r);
    uchar* inBand = inBandAll.ptr<uchar>(r);
    for (int c = 0; c < decided.width; ++c) {
      if (g[c] == e[c]) continue;
      inBand[c] = 255;
      const int s = label[c];
      const double f = s >= 1 && s <= segments ? score[s - 1] : 0.0;
      if (cell[c] < 0 || cell[c] >= cellCount) {
        cellsFit = false;
        continue;
      }
      out[c] = weight * f + (1.0 - weight) * share[cell[c]] > 0.5 ? 1 : 0;
    }
  }
  if (medianRadius > 0) {
    cv::Mat smoothed;
    cv::medianBlur(decision, smoothed, 2 * medianRadius + 1);
    smoothed.copyTo(decision, inBandAll);
  }
  const cv::Rect back(inner.tl() - decided.tl(), inner.size());
  decision(back).copyTo(refined);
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
