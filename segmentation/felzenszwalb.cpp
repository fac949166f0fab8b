#include "segmentation/felzenszwalb.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "common/parallel_work.hpp"
#include "image/filter.hpp"
#include "image/image.hpp"
#include "segmentation/label_maps.hpp"
#include "segmentation/large_array.hpp"
#include "segmentation/radix_sort.hpp"

namespace pollendrift {
namespace {

// Each edge is one 64-bit key: the weight key in the high half, and in the low half its first
// pixel times 4 plus its direction (0 right, 1 down, 2 down-right, 3 up-right). That is 8 bytes
// per edge instead of 12, and because the keys are laid out in the order the edges are listed
// (pixel by pixel, directions in that order) and the radix sort is stable, the sorted sequence
// is exactly that of a stable sort of the classic edge array.
typedef std::uint64_t EdgeKey;
typedef LargeArray<EdgeKey> EdgeKeys;
const long MAX_PIXELS = 1L << 30;  // pixel * 4 + direction must fit in 32 bits

struct Planes {
  std::unique_ptr<image<float>> r, g, b;
};

// The smoothed red, green and blue planes of a continuous B, G, R image. One unsmoothed plane
// and one intermediate serve all three channels: every fresh buffer of this size costs page
// faults, and on a 12-megapixel photo those are a noticeable part of the run.
Planes smoothedPlanes(const cv::Mat& bgr, float sigma) {
  const int width = bgr.cols;
  const int height = bgr.rows;
  const uchar* pixels = bgr.ptr<uchar>(0);
  std::vector<float> mask = make_fgauss(sigma);
  normalize(mask);
  image<float> plane(width, height, false);
  image<float> transposed(height, width, false);
  auto channel = [&](int byte) {
    cv::parallel_for_(
        cv::Range(0, height),
        [&](const cv::Range& rows) {
          const long end = static_cast<long>(rows.end) * width;
          for (long i = static_cast<long>(rows.start) * width; i < end; i++) {
            plane.data[i] = pixels[3 * i + byte];
          }
        },
        stripesFor(static_cast<std::size_t>(width) * height));
    auto smoothed = std::make_unique<image<float>>(width, height, false);
    smooth_with(&plane, mask, &transposed, smoothed.get());
    return smoothed;
  };
  Planes planes;
  planes.r = channel(2);
  planes.g = channel(1);
  planes.b = channel(0);
  return planes;
}

long edgeCount(long width, long height) {
  return (width - 1) * height + width * (height - 1) + 2 * (width - 1) * (height - 1);
}

EdgeKey edgeKey(std::uint32_t weightKey, long pixel, int direction) {
  return (static_cast<EdgeKey>(weightKey) << 32) |
         static_cast<std::uint32_t>(pixel * 4 + direction);
}

// Calls visit(weight, pixel, direction) for every 8-neighbour edge whose first pixel lies in rows
// y0..y1-1, in the classic order: pixel by pixel in raster order, and per pixel right, down,
// down-right, up-right where they exist.
template <class Visit>
void forEachEdge(const Planes& planes, int width, int height, int y0, int y1, Visit visit) {
  // The weights of one row are computed per direction in plain loops, then interleaved.
  std::vector<float> weights[4];
  for (auto& w : weights) w.assign(width, 0.0F);
  const float* r = planes.r->data;
  const float* g = planes.g->data;
  const float* b = planes.b->data;
  auto diff = [&](long p, long q) {
    const float dr = r[p] - r[q];
    const float dg = g[p] - g[q];
    const float db = b[p] - b[q];
    return std::sqrt(dr * dr + dg * dg + db * db);
  };
  for (int y = y0; y < y1; y++) {
    const long row = static_cast<long>(y) * width;
    const bool down = y < height - 1;
    const bool up = y > 0;
    for (int x = 0; x + 1 < width; x++) weights[0][x] = diff(row + x, row + x + 1);
    if (down) {
      for (int x = 0; x < width; x++) weights[1][x] = diff(row + x, row + x + width);
      for (int x = 0; x + 1 < width; x++) weights[2][x] = diff(row + x, row + x + width + 1);
    }
    if (up) {
      for (int x = 0; x + 1 < width; x++) weights[3][x] = diff(row + x, row + x - width + 1);
    }
    for (int x = 0; x < width; x++) {
      const long a = row + x;
      const bool right = x < width - 1;
      if (right) visit(weights[0][x], a, 0);
      if (down) visit(weights[1][x], a, 1);
      if (right && down) visit(weights[2][x], a, 2);
      if (right && up) visit(weights[3][x], a, 3);
    }
  }
}

// Bands of rows that the pixel-graph passes share out over OpenCV's threads. The bands only
// decide who computes what: every band keeps the classic order inside it, and the bands are laid
// end to end in row order, so the result does not depend on their number.
struct RowBands {
  int height;
  int count;
  RowBands(int height_, int wanted)
      : height(height_), count(std::max(1, std::min(height_, wanted))) {}
  int first(int band) const { return static_cast<int>(static_cast<long>(height) * band / count); }
};

int bandsFor(const cv::Mat& image) { return stripesFor(image.total()); }

// Groups of consecutive buckets of roughly equal element counts, for the threads that finish them.
std::vector<std::size_t> bucketGroups(const std::vector<std::size_t>& starts, int wanted) {
  const std::size_t buckets = starts.size() - 1;
  const std::size_t total = starts.back();
  std::vector<std::size_t> groups{0};
  const std::size_t share = total / static_cast<std::size_t>(std::max(1, wanted)) + 1;
  for (std::size_t b = 0; b < buckets; b++) {
    if (starts[b + 1] - starts[groups.back()] >= share) groups.push_back(b + 1);
  }
  if (groups.back() != buckets) groups.push_back(buckets);
  return groups;
}

// The edge keys of the smoothed image in non-decreasing weight order, equal weights in the
// classic order. The weights are computed twice: once to count the top digits of their keys and
// once to write every key straight into its bucket, which spares a second key array (a third of
// a gigabyte at 12 megapixels) and a pass over it. Each band of rows counts its own digits, so
// that it can then write its keys behind those of the bands above it in every bucket: the
// stable order of one scatter, written by many threads. Each bucket is then finished in cache.
EdgeKeys sortedEdgeKeys(const cv::Mat& bgr, float sigma) {
  const int width = bgr.cols;
  const int height = bgr.rows;
  EdgeKeys keys(static_cast<std::size_t>(edgeCount(width, height)));
  const RowBands bands(height, bandsFor(bgr));
  const int TOP = RadixHistogram::TOP_BUCKETS;
  // Per band and bucket: first the count, then where the band's next key of that bucket goes.
  std::vector<std::size_t> slots(static_cast<std::size_t>(bands.count) * TOP, 0);
  std::vector<std::size_t> starts(TOP + 1, 0);
  {
    const Planes planes = smoothedPlanes(bgr, sigma);
    cv::parallel_for_(cv::Range(0, bands.count), [&](const cv::Range& range) {
      for (int band = range.start; band < range.end; band++) {
        std::size_t* counts = slots.data() + static_cast<std::size_t>(band) * TOP;
        forEachEdge(planes, width, height, bands.first(band), bands.first(band + 1),
                    [&](float w, long, int) { counts[RadixHistogram::top(weightKey(w))]++; });
      }
    });
    cv::parallel_for_(
        cv::Range(0, TOP),
        [&](const cv::Range& range) {
          for (int b = range.start; b < range.end; b++) {
            std::size_t sum = 0;
            for (int band = 0; band < bands.count; band++) {
              std::size_t& slot = slots[static_cast<std::size_t>(band) * TOP + b];
              const std::size_t here = slot;
              slot = sum;
              sum += here;
            }
            starts[b + 1] = sum;  // the bucket's size for now
          }
        },
        stripesFor(static_cast<std::size_t>(TOP) * bands.count));
    for (int b = 0; b < TOP; b++) starts[b + 1] += starts[b];
    cv::parallel_for_(cv::Range(0, bands.count), [&](const cv::Range& range) {
      for (int band = range.start; band < range.end; band++) {
        std::size_t* next = slots.data() + static_cast<std::size_t>(band) * TOP;
        for (int b = 0; b < TOP; b++) next[b] += starts[b];
        forEachEdge(planes, width, height, bands.first(band), bands.first(band + 1),
                    [&](float w, long pixel, int direction) {
                      const std::uint32_t key = weightKey(w);
                      keys[next[RadixHistogram::top(key)]++] = edgeKey(key, pixel, direction);
                    });
      }
    });
  }
  slots = std::vector<std::size_t>();
  const std::vector<std::size_t> groups = bucketGroups(starts, bandsFor(bgr));
  cv::parallel_for_(cv::Range(0, static_cast<int>(groups.size()) - 1), [&](const cv::Range& range) {
    for (int g = range.start; g < range.end; g++) {
      const std::vector<std::size_t> part(starts.begin() + static_cast<long>(groups[g]),
                                          starts.begin() + static_cast<long>(groups[g + 1]) + 1);
      LargeArray<EdgeKey> scratch(largestBucket(part));  // touched only as far as buckets need
      sortBuckets(keys.data(), part, scratch.data(),
                  [](EdgeKey k) { return static_cast<std::uint32_t>(k >> 32); });
    }
  });
  return keys;
}

class EdgeDecoder {
 public:
  explicit EdgeDecoder(int width) : offsets_{1, width, width + 1, 1 - width} {}
  static float weight(EdgeKey key) { return weightOfKey(static_cast<std::uint32_t>(key >> 32)); }
  static int first(EdgeKey key) { return static_cast<int>(static_cast<std::uint32_t>(key) >> 2); }
  int second(EdgeKey key) const {
    return first(key) + offsets_[static_cast<std::uint32_t>(key) & 3];
  }

 private:
  int offsets_[4];
};

// The disjoint sets of the pixels during the two merge passes. The merge rules look only at set
// membership, set sizes and per-set thresholds, so any union-find gives the partition that the
// classic forest gives; this one is built for a walk in weight order over the whole image: a root
// keeps minus its size in its link, the threshold sits next to the link (one cache line serves
// both), find compresses the whole path, and the nodes live in huge pages.
class PixelForest {
 public:
  PixelForest(int n, float c) : nodes_(static_cast<std::size_t>(n)), num_(n) {
    cv::parallel_for_(
        cv::Range(0, n),
        [&](const cv::Range& range) {
          for (int i = range.start; i < range.end; i++) nodes_[i] = Node{-1, c};
        },
        stripesFor(static_cast<std::size_t>(n)));
  }
  // The root of x without shortening any path: safe while other threads do the same.
  int rootOf(int x) const {
    while (nodes_[x].link >= 0) x = nodes_[x].link;
    return x;
  }
  int find(int x) {
    int root = x;
    while (nodes_[root].link >= 0) root = nodes_[root].link;
    while (nodes_[x].link >= 0 && nodes_[x].link != root) {
      const int next = nodes_[x].link;
      nodes_[x].link = root;
      x = next;
    }
    return root;
  }
  // Joins two different roots, the smaller set under the larger; returns the new root.
  int join(int a, int b) {
    if (nodes_[a].link > nodes_[b].link) std::swap(a, b);  // a is now the larger set
    nodes_[a].link += nodes_[b].link;
    nodes_[b].link = a;
    num_--;
    return a;
  }
  int size(int root) const { return -nodes_[root].link; }
  float& threshold(int root) { return nodes_[root].threshold; }
  int num_sets() const { return num_; }

  void prefetch(int x) const {
#if defined(__GNUC__)
    __builtin_prefetch(&nodes_[x], 1);
#else
    (void)x;
#endif
  }
  // Once x's own node has arrived, asks for its parent, which full path compression makes the
  // root in most cases.
  void prefetchParent(int x) const {
    const int parent = nodes_[x].link;
    if (parent >= 0) prefetch(parent);
  }

  // Points every element straight at its root. Only the shape of the trees changes, never a set
  // or its root, so the merge rules see the same forest; the roots are found first (reading
  // only) and written afterwards, so that no thread reads a link another one is writing.
  void flatten() {
    const int n = static_cast<int>(nodes_.size());
    LargeArray<std::int32_t> roots(nodes_.size());
    const int stripes = stripesFor(nodes_.size());
    cv::parallel_for_(
        cv::Range(0, n),
        [&](const cv::Range& range) {
          for (int i = range.start; i < range.end; i++) roots[i] = rootOf(i);
        },
        stripes);
    cv::parallel_for_(
        cv::Range(0, n),
        [&](const cv::Range& range) {
          for (int i = range.start; i < range.end; i++) {
            if (roots[i] != i) nodes_[i].link = roots[i];
          }
        },
        stripes);
  }

  // One bit per element, set when its set has fewer than min_size elements. A bit rather than a
  // byte keeps the whole table in cache while the edges test it in weight order.
  std::vector<std::uint64_t> smallSetMembers(int min_size) const {
    const std::size_t n = nodes_.size();
    std::vector<std::uint64_t> small((n + 63) / 64, 0);
    cv::parallel_for_(
        cv::Range(0, static_cast<int>(small.size())),
        [&](const cv::Range& range) {
          for (int word = range.start; word < range.end; word++) {
            std::uint64_t bits = 0;
            const std::size_t first = static_cast<std::size_t>(word) * 64;
            const std::size_t last = std::min(n, first + 64);
            for (std::size_t i = first; i < last; i++) {
              if (size(rootOf(static_cast<int>(i))) < min_size)
                bits |= std::uint64_t(1) << (i - first);
            }
            small[word] = bits;
          }
        },
        stripesFor(n));
    return small;
  }

  // Label map numbering the sets from 1 in raster order of first appearance.
  cv::Mat labels(int height, int width) const {
    cv::Mat result(height, width, CV_32S);
    int* roots = result.ptr<int>(0);
    cv::parallel_for_(
        cv::Range(0, height),
        [&](const cv::Range& rows) {
          for (int i = rows.start * width; i < rows.end * width; i++) roots[i] = rootOf(i);
        },
        stripesFor(nodes_.size()));
    numberByFirstAppearance(result, 0, nodes_.size());
    return result;
  }

 private:
  struct Node {
    std::int32_t link;  // parent, or minus the set size at a root
    float threshold;    // at a root: internal difference plus c / size
  };
  LargeArray<Node> nodes_;
  int num_;
};

// Visits the edges in their sorted order. The vertices of consecutive edges are scattered over
// the whole forest, so their nodes are requested well ahead and their parents a little later.
template <class Visit>
void forEachSortedEdge(PixelForest& forest, const EdgeKeys& keys, const EdgeDecoder& decode,
                       Visit visit) {
  const std::size_t FAR = 48, NEAR = 16;
  const std::size_t n = keys.size();
  for (std::size_t i = 0; i < n; i++) {
    if (i + FAR < n) {
      forest.prefetch(decode.first(keys[i + FAR]));
      forest.prefetch(decode.second(keys[i + FAR]));
    }
    if (i + NEAR < n) {
      forest.prefetchParent(decode.first(keys[i + NEAR]));
      forest.prefetchParent(decode.second(keys[i + NEAR]));
    }
    const EdgeKey key = keys[i];
    visit(key, decode.weight(key), decode.first(key), decode.second(key));
  }
}

// The greedy merge: two components join when the edge between them is no heavier than either
// threshold (a NaN weight never joins). An edge whose ends share a set, before or after its
// turn, lies inside a set for good and cannot join anything in the small-component pass either;
// only the edges that joined nothing are kept (in order, in place) for that pass.
void mergeComponents(PixelForest& forest, EdgeKeys& keys, const EdgeDecoder& decode, float c) {
  std::size_t kept = 0;  // never beyond the edge being visited, so no key is lost unread
  forEachSortedEdge(forest, keys, decode, [&](EdgeKey key, float w, int p, int q) {
    const int a = forest.find(p);
    const int b = forest.find(q);
    if (a == b) return;
    if (w <= forest.threshold(a) && w <= forest.threshold(b)) {
      const int root = forest.join(a, b);
      forest.threshold(root) = w + c / static_cast<float>(forest.size(root));
    } else {
      keys[kept++] = key;
    }
  });
  keys.shrink(kept);
}

// Components still below min_size swallow their neighbour across each edge, lightest edges
// first; sizes are read after all earlier joins. `keys` holds the edges that joined nothing in
// the first pass, in order (the others cannot join anything). Sets only grow, so an edge between
// two pixels whose sets already reach min_size never joins anything in this pass either: those
// are dropped first, and the forest is walked for the rest only.
void mergeSmallComponents(PixelForest& forest, EdgeKeys& keys, const EdgeDecoder& decode,
                          int min_size) {
  if (min_size <= 1) return;  // every component has at least one pixel
  forest.flatten();
  const std::vector<std::uint64_t> small = forest.smallSetMembers(min_size);
  auto isSmall = [&small](int p) { return (small[p >> 6] >> (p & 63)) & 1; };
  // Each chunk of keys is compacted in place by its own thread; the chunks are then closed up in
  // order, each moving towards the front over room that the chunks before it have left.
  const std::size_t n = keys.size();
  const int chunks = stripesFor(n);
  std::vector<std::size_t> kept(static_cast<std::size_t>(chunks), 0);
  const auto chunkStart = [&](int chunk) { return n * static_cast<std::size_t>(chunk) / chunks; };
  cv::parallel_for_(cv::Range(0, chunks), [&](const cv::Range& range) {
    for (int chunk = range.start; chunk < range.end; chunk++) {
      std::size_t to = chunkStart(chunk);
      for (std::size_t i = chunkStart(chunk); i < chunkStart(chunk + 1); i++) {
        const EdgeKey key = keys[i];
        if (isSmall(decode.first(key)) | isSmall(decode.second(key))) keys[to++] = key;
      }
      kept[chunk] = to - chunkStart(chunk);
    }
  });
  std::size_t total = 0;
  for (int chunk = 0; chunk < chunks; chunk++) {
    if (kept[chunk] == 0) continue;  // also when there are no keys at all (and no array)
    std::memmove(static_cast<void*>(keys.data() + total),
                 static_cast<const void*>(keys.data() + chunkStart(chunk)),
                 kept[chunk] * sizeof(EdgeKey));
    total += kept[chunk];
  }
  keys.shrink(total);
  forEachSortedEdge(forest, keys, decode, [&](EdgeKey, float, int p, int q) {
    const int a = forest.find(p);
    const int b = forest.find(q);
    if (a != b && (forest.size(a) < min_size || forest.size(b) < min_size)) forest.join(a, b);
  });
}

// The input as a continuous CV_8UC3 matrix, or an empty matrix (after one line on standard
// output) when it cannot be segmented.
cv::Mat continuousColourImage(const cv::Mat& inputImage) {
  if (inputImage.type() != CV_8UC3 || inputImage.dims != 2) {
    std::cout << "felzenszwalb_segment: the image must have three 8-bit channels (CV_8UC3)"
              << std::endl;
    return cv::Mat();
  }
  if (static_cast<long>(inputImage.rows) * inputImage.cols >= MAX_PIXELS) {
    std::cout << "felzenszwalb_segment: the image has 2^30 pixels or more" << std::endl;
    return cv::Mat();
  }
  return inputImage.isContinuous() ? inputImage : inputImage.clone();
}

}  // namespace

cv::Mat felzenszwalb_segment(const cv::Mat& inputImage, float sigma, float c, int min_size,
                             int* num_ccs) {
  if (num_ccs != nullptr) *num_ccs = 0;
  if (inputImage.empty()) {
    return cv::Mat(std::max(inputImage.rows, 0), std::max(inputImage.cols, 0), CV_32S);
  }
  const cv::Mat bgr = continuousColourImage(inputImage);
  if (bgr.empty()) return cv::Mat(0, 0, CV_32S);
  const int width = bgr.cols;
  const int height = bgr.rows;

  EdgeKeys keys = sortedEdgeKeys(bgr, sigma);
  const EdgeDecoder decode(width);
  PixelForest forest(width * height, c);
  mergeComponents(forest, keys, decode, c);
  mergeSmallComponents(forest, keys, decode, min_size);
  keys = EdgeKeys();

  if (num_ccs != nullptr) *num_ccs = forest.num_sets();
  return forest.labels(height, width);
}

}  // namespace pollendrift
