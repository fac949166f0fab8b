/*
 * Keeps a graph of superpixels whose links are weighted by colour and edge strength, and turns
 * clicks into seeds, scores and a pixel mask. preciseStateFor builds the state once; after that a
 * click runs through preciseSeed, precisePropagate and preciseMask in this order, each using what
 * the earlier ones left in the PreciseState. A click that contradicts a seed can split its
 * superpixel, which adds one node and renews only the data around it. Labels in the segmentation
 * start at 1 and node indices at 0, so a node is its label minus 1.
 */
#include "app/precise_recipe.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "common/parallel_work.hpp"
#include "features/boundary_refinement.hpp"
#include "features/color_histograms.hpp"
#include "learning/border_prior.hpp"
#include "segmentation/superpixel_split.hpp"
#include "segmentation/working_scale.hpp"

namespace pollendrift {
namespace {

// Used for links made after a split. It reuses the medians taken over the first segmentation's
// contours, so new weights stay comparable with the old ones; a contour without pixel pairs counts
// as having no edge.
double weightOf(const PreciseState& state, int a, int b, long pairs, double gradientSum) {
  const double colour = bhattacharyyaDistance(state.histograms[a], state.histograms[b]);
  const double edge = pairs > 0 ? gradientSum / static_cast<double>(pairs) : 0.0;
  return adaptiveAffinity(colour, edge, state.scales);
}

// Stores the link at both ends, which linkWeight and the removal in splitNode rely on. Calling it
// twice for one contour would count that neighbour twice.
void addLink(PreciseState& state, const ContourStatistics& contour, double weight) {
  const int a = contour.a - 1, b = contour.b - 1;
  state.links[a].push_back({b, contour.pairs, contour.gradientSum, weight});
  state.links[b].push_back({a, contour.pairs, contour.gradientSum, weight});
}

double linkWeight(const PreciseState& state, int a, int b) {
  for (const PreciseLink& link : state.links[a]) {
    if (link.node == b) return link.weight;
  }
  return 0.0;
}

// The photo with each boundary pixel (one with an 8-neighbour in another superpixel) brightened
// by 64 plus 191 times the weight of the link to the first such neighbour, drawn inside `area`
// only. Unlike the main road's view, a boundary across a strong edge (weight near 0) still
// shows, so that the cut of a split stays visible wherever it runs.
void drawContours(const PreciseState& state, cv::Mat& picture, cv::Rect area) {
  const cv::Mat& labels = state.segmentation;
  area &= cv::Rect(0, 0, labels.cols, labels.rows);
  cv::parallel_for_(
      cv::Range(area.y, area.y + area.height),
      [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) {
          const cv::Vec3b* photo = state.photo.ptr<cv::Vec3b>(r);
          cv::Vec3b* out = picture.ptr<cv::Vec3b>(r);
          const int* label = labels.ptr<int>(r);
          for (int c = area.x; c < area.x + area.width; ++c) {
            const int here = label[c];
            int other = here;
            // The break leaves only the inner loop; the test of other in this condition ends the
            // outer one, so the first differing neighbour in row order wins.
            for (int y = std::max(0, r - 1); y <= std::min(labels.rows - 1, r + 1) && other == here;
                 ++y) {
              const int* row = labels.ptr<int>(y);
              for (int x = std::max(0, c - 1); x <= std::min(labels.cols - 1, c + 1); ++x) {
                if (row[x] != here) {
                  other = row[x];
                  break;
                }
              }
            }
            cv::Vec3b pixel = photo[c];
            if (other != here) {
              // A weight of 0.5 adds 64 + 95 = 159, and a missing link has weight 0 and adds 64.
              const int add = 64 + static_cast<int>(191.0 * linkWeight(state, here - 1, other - 1));
              for (int k = 0; k < 3; ++k) pixel[k] = cv::saturate_cast<uchar>(pixel[k] + add);
            }
            // Pixels off the boundary are written too, which wipes contour lines that an earlier
            // drawing left inside the area.
            out[c] = pixel;
          }
        }
      },
      stripesFor(area.area()));
}

// Bounding box, border contact and pixel list of segment `label` within `area`.
struct SegmentPixels {
  std::vector<int> pixels;
  cv::Rect box;
  bool border = false;
};

// The area must lie inside the label map, as it is not clipped here. When no pixel carries the
// label, x1 stays -1 and the result keeps an empty box and no border contact.
SegmentPixels pixelsOf(const cv::Mat& labels, int label, cv::Rect area) {
  SegmentPixels result;
  int x0 = labels.cols, y0 = labels.rows, x1 = -1, y1 = -1;
  for (int r = area.y; r < area.y + area.height; ++r) {
    const int* row = labels.ptr<int>(r);
    for (int c = area.x; c < area.x + area.width; ++c) {
      if (row[c] != label) continue;
      result.pixels.push_back(r * labels.cols + c);
      x0 = std::min(x0, c), x1 = std::max(x1, c), y0 = std::min(y0, r), y1 = std::max(y1, r);
    }
  }
  if (x1 >= 0) {
    result.box = cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    result.border = x0 == 0 || y0 == 0 || x1 == labels.cols - 1 || y1 == labels.rows - 1;
  }
  return result;
}

void ensureOwnPictures(PreciseState& state) {
  // Another copy of the state (an undo snapshot) may hold these buffers.
  if (state.segmentation.u != nullptr && state.segmentation.u->refcount > 1) {
    state.segmentation = state.segmentation.clone();
  }
  if (state.contourImage.u != nullptr && state.contourImage.u->refcount > 1) {
    state.contourImage = state.contourImage.clone();
  }
}

// Splits node `node` (segment node + 1) so that the part nearer to the click at `at` than to the
// node's earlier clicks becomes segment m + 1. Returns false when no pixel moved.
bool splitNode(PreciseState& state, int node, cv::Point at) {
  // Earlier clicks are matched by the label now under them, not by a stored node, because a
  // previous split may have moved them to another segment.
  std::vector<cv::Point> keep;
  for (const PreciseClick& click : state.clicks) {
    if (state.segmentation.at<int>(click.at) == node + 1) keep.push_back(click.at);
  }
  // The split relabels the segmentation in place, so this has to come before it.
  ensureOwnPictures(state);
  const int label = node + 1, newLabel = state.m + 1;
  const cv::Rect box = state.boxes[node];
  const std::vector<int> moved = splitSegmentGeodesically(state.segmentation, label, newLabel,
                                                          state.gradient, box, keep, {at});
  // Nothing but the buffers' ownership has changed up to here, so the node count and the per-node
  // vectors still agree.
  if (moved.empty()) return false;

  const SegmentPixels kept = pixelsOf(state.segmentation, label, box);
  const SegmentPixels split = pixelsOf(state.segmentation, newLabel, box);
  state.m = newLabel;
  state.histograms[node] = sparseHistogramOf(state.cells, kept.pixels);
  state.histograms.push_back(sparseHistogramOf(state.cells, split.pixels));
  state.boxes[node] = kept.box;
  state.boxes.push_back(split.box);
  state.border[node] = static_cast<char>(kept.border);
  state.border.push_back(static_cast<char>(split.border));
  state.seeds.push_back(0);
  // The new node inherits the old node's score until the next propagation. This keeps the score
  // vector at m entries, which preciseMask checks once preciseSeed has copied it to previousScore.
  state.score.push_back(state.score.empty() ? 0.0 : state.score[node]);

  // The old node's links go; both parts get theirs from the contours around the old box.
  for (const PreciseLink& link : state.links[node]) {
    // Links are held at both ends, so each neighbour must drop its entry too; otherwise it would
    // keep a stale weight beside the one added below.
    auto& back = state.links[link.node];
    back.erase(std::remove_if(back.begin(), back.end(),
                              [node](const PreciseLink& l) { return l.node == node; }),
               back.end());
  }
  state.links[node].clear();
  // The new node needs its own list before addLink indexes it.
  state.links.emplace_back();
  // One pixel wider on each side, so that contours with neighbours just outside the box are found
  // and redrawn: a 5 x 4 box at (10, 20) becomes 7 x 6 at (9, 19).
  const cv::Rect around(box.x - 1, box.y - 1, box.width + 2, box.height + 2);
  for (const ContourStatistics& contour :
       contourStatistics(state.segmentation, state.gradient, around)) {
    // Contours between two other segments kept their links, and adding them again would duplicate
    // those.
    if (contour.a != label && contour.a != newLabel && contour.b != label &&
        contour.b != newLabel) {
      continue;
    }
    addLink(state, contour,
            weightOf(state, contour.a - 1, contour.b - 1, contour.pairs, contour.gradientSum));
  }
  // Drawn last because the brightness of a contour is read from the new links.
  drawContours(state, state.contourImage, around);
  return true;
}

}  // namespace

void preciseMask(PreciseState& state) {
  if (state.m < 1) return;
  std::vector<float> score(state.score.begin(), state.score.end());
  if (!state.settings.pixelStep) {
    refineBoundary(state.segmentation, score, cv::Mat(), {}, BoundaryRefinement{}, state.mask);
    return;
  }
  // A bin size of 16 gives 16^3 = 4096 cells, and 100 rounds up to 3^3 = 27. The count must cover
  // every index stored in the histograms, as add does not check it.
  const int cellCount = static_cast<int>(std::pow(std::ceil(256.0 / state.settings.binSize), 3));
  std::vector<double> object(static_cast<size_t>(cellCount), 0.0);
  std::vector<double> background(static_cast<size_t>(cellCount), 0.0);
  const auto add = [&](std::vector<double>& model, int node, double weight) {
    const SparseHistogram& h = state.histograms[node];
    for (size_t k = 0; k < h.cells.size(); ++k) model[h.cells[k]] += weight * h.counts[k];
  };
  // Before any labelling the border stands for the background.
  const bool first = state.previousScore.size() != static_cast<size_t>(state.m);
  for (int i = 0; i < state.m; ++i) {
    // On the first click previousScore is still empty, so its size differs from m and the border
    // nodes supply the background. From the second click on, the scores before that click decide.
    if (first) {
      if (state.border[i]) add(background, i, state.settings.previousWeight);
    } else {
      // A score of exactly 0.5 goes to the background. A seed is added on top of this, so a node
      // can feed both models: an earlier score of 0.2 with seed 1 adds to background by
      // previousWeight and to object by seedWeight.
      add(state.previousScore[i] > 0.5 ? object : background, i, state.settings.previousWeight);
    }
    if (state.seeds[i] == 1) add(object, i, state.settings.seedWeight);
    if (state.seeds[i] == 2) add(background, i, state.settings.seedWeight);
  }
  const PreciseSettings& settings = state.settings;
  BoundaryRefinement refinement;
  const int medianRadius = settings.medianSize > 1 ? (settings.medianSize | 1) / 2 : 0;
  // Dividing by workingFactor turns lengths at the working scale into photo pixels: a radius of 3
  // at factor 0.5 becomes 6.
  refinement.bandRadius = static_cast<int>(std::lround(settings.bandRadius / state.workingFactor));
  refinement.superpixelWeight = settings.superpixelWeight;
  // Scales the radius rather than the size, so the result stays odd: size 5 has radius 2, which at
  // factor 0.5 becomes 4 and gives size 9. A size of 1 or less gives 1.
  refinement.medianSize = 2 * static_cast<int>(std::lround(medianRadius / state.workingFactor)) + 1;
  refineBoundary(state.segmentation, score, state.cells, objectColourShare(object, background),
                 refinement, state.mask);
}

// A photo of another type, or an empty one, skips the segmentation, and preciseStateFor then
// returns early on the same test.
PreciseState preparePrecise(const cv::Mat& photo, const PreciseSettings& settings) {
  int m = 0;
  cv::Mat segmentation;
  if (photo.type() == CV_8UC3 && !photo.empty()) {
    segmentation = segmentAtWorkingScale(photo, settings.workingPixels, settings.sigma, settings.k,
                                         settings.minSize, &m);
  }
  return preciseStateFor(photo, segmentation, m, settings);
}

// Labels must run from 1 to m, each on at least one pixel, because they index the per-node vectors
// unchecked and an absent one would have no valid box.
PreciseState preciseStateFor(const cv::Mat& photo, const cv::Mat& segmentation, int m,
                             const PreciseSettings& settings) {
  PreciseState state;
  state.settings = settings;
  state.photo = photo;
  // Unusable input gives a state holding only the settings and the photo; the clicking functions
  // turn it away by testing m.
  if (photo.type() != CV_8UC3 || photo.empty() || m < 1 || segmentation.type() != CV_32SC1 ||
      segmentation.size() != photo.size()) {
    return state;
  }
  // Shares the caller's pixels instead of copying them; ensureOwnPictures makes the copy when a
  // split is about to write.
  state.segmentation = segmentation;
  state.m = m;
  state.workingFactor = workingScaleFactor(photo.size(), settings.workingPixels);
  state.cells = getColorHistogram(photo, settings.binSize);
  state.gradient = labGradientMagnitude(photo);
  state.histograms = sparseHistograms(state.cells, state.segmentation, m);

  state.boxes.assign(m, cv::Rect());
  state.border.assign(m, 0);
  // Starts each extent inside out, so that the first pixel of a segment sets all four sides.
  std::vector<cv::Vec4i> extent(m, cv::Vec4i(photo.cols, photo.rows, -1, -1));
  for (int r = 0; r < photo.rows; ++r) {
    const int* label = state.segmentation.ptr<int>(r);
    for (int c = 0; c < photo.cols; ++c) {
      cv::Vec4i& e = extent[label[c] - 1];
      e[0] = std::min(e[0], c), e[1] = std::min(e[1], r), e[2] = std::max(e[2], c),
      e[3] = std::max(e[3], r);
    }
  }
  for (int i = 0; i < m; ++i) {
    const cv::Vec4i& e = extent[i];
    state.boxes[i] = cv::Rect(e[0], e[1], e[2] - e[0] + 1, e[3] - e[1] + 1);
    state.border[i] = static_cast<char>(e[0] == 0 || e[1] == 0 || e[2] == photo.cols - 1 ||
                                        e[3] == photo.rows - 1);
  }

  const std::vector<ContourStatistics> contours =
      contourStatistics(state.segmentation, state.gradient);
  // Weights depend on the medians over all contours, so the distances are collected first and the
  // links made in a second pass.
  std::vector<double> colour, edge;
  colour.reserve(contours.size());
  edge.reserve(contours.size());
  for (const ContourStatistics& contour : contours) {
    colour.push_back(
        bhattacharyyaDistance(state.histograms[contour.a - 1], state.histograms[contour.b - 1]));
    edge.push_back(contour.meanGradient());
  }
  state.scales.colourMedian = medianOf(colour);
  state.scales.gradientMedian = medianOf(edge);
  state.scales.colourScale = settings.colourScale;
  state.scales.gradientScale = settings.gradientScale;
  state.links.assign(m, {});
  for (size_t k = 0; k < contours.size(); ++k) {
    addLink(state, contours[k], adaptiveAffinity(colour[k], edge[k], state.scales));
  }

  state.seeds.assign(m, 0);
  state.score.assign(m, 0.0);
  state.mask = cv::Mat::zeros(photo.size(), CV_8U);
  state.contourImage.create(photo.size(), CV_8UC3);
  drawContours(state, state.contourImage, cv::Rect(0, 0, photo.cols, photo.rows));
  return state;
}

// The pull grows with the sum of a border node's link weights, so it keeps the same proportion to
// its neighbours' influence: links of 0.2 and 0.6 with borderPull 0.1 give 0.08. Nodes off the
// border get 0.
std::vector<double> preciseBorderPull(const PreciseState& state) {
  std::vector<double> pull(static_cast<size_t>(state.m), 0.0);
  for (int i = 0; i < state.m; ++i) {
    if (!state.border[i]) continue;
    double degree = 0.0;
    for (const PreciseLink& link : state.links[i]) degree += link.weight;
    pull[i] = state.settings.borderPull * degree;
  }
  return pull;
}

// Seed 1 marks the object and 2 the background. Any other seed, or a point outside the picture,
// returns -1 before the state is touched.
int preciseSeed(PreciseState& state, int seed, int x, int y) {
  if ((seed != 1 && seed != 2) || state.m < 1 || x < 0 || y < 0 || x >= state.segmentation.cols ||
      y >= state.segmentation.rows) {
    return -1;
  }
  const cv::Point at(x, y);
  int node = state.segmentation.at<int>(at) - 1;
  // Only a click that contradicts the node's seed splits it. If splitting is off or moves no
  // pixel, the new seed replaces the old one.
  if (state.settings.split && state.seeds[node] != 0 && state.seeds[node] != seed &&
      splitNode(state, node, at)) {
    // The clicked pixel may now carry the new label; the other part keeps its earlier seed.
    node = state.segmentation.at<int>(at) - 1;
  }
  state.seeds[node] = seed;
  // Recorded after the split, so that splitNode sees only the earlier clicks as ones to keep.
  state.clicks.push_back({at, seed});
  // Has to follow the split, which lengthens score to the new m, and precede the propagation,
  // which overwrites it.
  if (state.clicked) state.previousScore = state.score;
  return node;
}

void precisePropagate(PreciseState& state) {
  NeighbourLists graph(static_cast<size_t>(state.m));
  for (int i = 0; i < state.m; ++i) {
    graph[i].reserve(state.links[i].size());
    for (const PreciseLink& link : state.links[i]) graph[i].push_back({link.node, link.weight});
  }
  // Computes all scores afresh from the present seeds and links, so changed or removed seeds leave
  // no trace of the last result.
  state.score = propagateWithPull(graph, state.seeds, preciseBorderPull(state));
  state.clicked = true;
}

// A refused click returns before propagation, leaving scores and mask as they were.
bool preciseClick(PreciseState& state, int seed, int x, int y) {
  if (preciseSeed(state, seed, x, y) < 0) return false;
  precisePropagate(state);
  preciseMask(state);
  return true;
}

// One row per node, with the object's share first and its complement second: a score of 0.7 gives
// 0.7 and 0.3.
cv::Mat preciseSoftLabels(const PreciseState& state) {
  cv::Mat labels(state.m, 2, CV_32F);
  for (int i = 0; i < state.m; ++i) {
    labels.at<float>(i, 0) = static_cast<float>(state.score[i]);
    labels.at<float>(i, 1) = static_cast<float>(1.0 - state.score[i]);
  }
  return labels;
}

}  // namespace pollendrift
