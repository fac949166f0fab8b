// The precise road: superpixels found at a working scale, links weighted by colour distance and
// edge strength against their medians, a pull of the photo's border towards the background,
// superpixels split where clicks of both classes meet, and a pixel step along the boundary.
//
// Undo: a PreciseState is a value. Copying it is cheap (its vectors hold a few thousand small
// entries; the photo, the colour cells and the gradient are shared and never written), and a
// split never writes into a label map or contour picture that another copy still holds (it
// copies them first). So an undo either keeps a copy per click and goes back to one, or keeps
// the prepared state and replays the remaining clicks through preciseClick: both give the same
// graph, splits included.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "app/precise_settings.hpp"
#include "features/adaptive_affinity.hpp"

namespace pollendrift {

/// One link of the region graph and what its weight came from.
struct PreciseLink {
  int node = 0;  // the neighbour, 0-based
  long pairs = 0;
  double gradientSum = 0.0;
  double weight = 0.0;
};

/// A click as the precise road remembers it: the pixel and its class (1 object, 2 background).
struct PreciseClick {
  cv::Point at;
  int seed = 0;
};

/// The state of one photo on the precise road. Superpixel s of the label map is node s - 1.
struct PreciseState {
  PreciseSettings settings;
  cv::Mat photo;         // CV_8UC3, shared with the caller
  cv::Mat cells;         // CV_32S colour cell of every pixel
  cv::Mat gradient;      // CV_32F colour gradient magnitude of every pixel
  cv::Mat segmentation;  // CV_32S, segments 1..m; a split adds segment m + 1
  cv::Mat contourImage;  // CV_8UC3: the photo, boundaries brightened (more for a strong link)
  int m = 0;
  double workingFactor = 1.0;     // the photo's side over its working copy's (workingScaleFactor)
  AdaptiveAffinityScales scales;  // the medians are those of the prepared graph, kept after splits
  std::vector<SparseHistogram> histograms;
  std::vector<cv::Rect> boxes;  // bounding box of each superpixel
  std::vector<char> border;     // the superpixel touches the photo's edge
  std::vector<std::vector<PreciseLink>> links;
  std::vector<int> seeds;             // 0 none, 1 object, 2 background
  std::vector<PreciseClick> clicks;   // in order
  std::vector<double> score;          // object score per node after the last click
  std::vector<double> previousScore;  // the scores before it (for the colour models)
  bool clicked = false;               // score holds a labelling
  cv::Mat mask;                       // CV_8U 0/1 of the photo's size after the last click
};

/// Prepares a CV_8UC3 photo: segmentAtWorkingScale, then preciseStateFor. Another type or a
/// photo the segmentation refuses gives m = 0.
PreciseState preparePrecise(const cv::Mat& photo, const PreciseSettings& settings = {});

/// The state of a CV_8UC3 photo (shared) whose CV_32S label map of its size (segments 1..m, every
/// number used) is made already: colour cells, gradient, histograms, the linked region graph with
/// its medians and the contour picture; no seeds. The label map is shared until a split.
PreciseState preciseStateFor(const cv::Mat& photo, const cv::Mat& segmentation, int m,
                             const PreciseSettings& settings);

/// Seeds the superpixel under column x, row y with `seed` (1 object, 2 background) and keeps the
/// click. A superpixel seeded with the other class is split first (when the settings say so):
/// the part nearer to the new click becomes superpixel m + 1 and gets the seed. Returns the
/// seeded node (0-based), or -1, changing nothing, for a seed other than 1 or 2 or a point
/// outside the photo.
int preciseSeed(PreciseState& state, int seed, int x, int y);

/// The object score of every node from the seeds and the border pull.
void precisePropagate(PreciseState& state);

/// The mask from the scores: the pixel step when the settings say so, otherwise the
/// superpixel mask. The band and the median window are measured in pixels of the working copy,
/// so that a photo and its enlargement get the same mask enlarged.
void preciseMask(PreciseState& state);

/// preciseSeed, precisePropagate and preciseMask; false when preciseSeed seeds nothing.
bool preciseClick(PreciseState& state, int seed, int x, int y);

/// Scores m x 2 CV_32F: column 0 the object score, column 1 one minus it.
cv::Mat preciseSoftLabels(const PreciseState& state);

/// The pull of every node towards the background: borderPull times its degree on the border.
std::vector<double> preciseBorderPull(const PreciseState& state);

}  // namespace pollendrift
