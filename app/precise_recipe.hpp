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

#include "features/adaptive_affinity.hpp"
#include "features/boundary_refinement.hpp"

namespace pollendrift {

/// Every constant of the precise road.
struct PreciseSettings {
  double workingPixels = 150000.0;  // superpixels are found on a copy of about this many pixels
  float sigma = 0.4F;               // graph segmentation: smoothing,
  float k = 50.0F;                  //   scale constant,
  int minSize = 20;                 //   smallest segment at the working scale
  int binSize = 16;                 // intensity levels per colour cell and channel (4096 cells)
  double colourScale = 1.0;         // colour distance / (this * its median)
  double gradientScale = 2.0;       // contour gradient / (this * its median)
  double borderPull = 0.03;         // pull of a border superpixel, times its degree
  bool split = true;                // a click of the other class splits instead of flipping
  bool pixelStep = true;            // refine the boundary pixel by pixel
  double previousWeight = 1.0;      // colour models: superpixels of the previous labelling,
  double seedWeight = 3.0;          //   seeded superpixels
  BoundaryRefinement refinement;    // band, superpixel weight and median of the pixel step
};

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
  AdaptiveAffinityScales scales;  // the medians are those of the prepared graph, kept after splits
  std::vector<SparseHistogram> histograms;
  std::vector<cv::Rect> boxes;  // bounding box of each superpixel
  std::vector<char> border;     // the superpixel touches the photo's edge
  std::vector<std::vector<PreciseLink>> links;
  std::vector<int> seeds;            // 0 none, 1 object, 2 background
  std::vector<PreciseClick> clicks;  // in order
  std::vector<double> score;         // object score per node after the last click
  bool clicked = false;              // score holds a labelling
  cv::Mat mask;                      // CV_8U 0/1 of the photo's size after the last click
};

/// Prepares a CV_8UC3 photo. Another type or a photo the segmentation refuses gives m = 0.
PreciseState preparePrecise(const cv::Mat& photo, const PreciseSettings& settings = {});

/// One click of class `seed` (1 object, 2 background) at column x, row y. A click on a
/// superpixel seeded with the other class splits it first (when the settings say so): the part
/// nearer to the new click becomes a new superpixel. Then the scores are propagated and the mask
/// made. Returns false, changing nothing, for a seed other than 1 or 2 or a point outside the
/// photo.
bool preciseClick(PreciseState& state, int seed, int x, int y);

/// Scores m x 2 CV_32F: column 0 the object score, column 1 one minus it.
cv::Mat preciseSoftLabels(const PreciseState& state);

/// What the window shows: the contour picture with the mask's pixels tinted red (100 taken from
/// blue and green, 150 added to red), so that boundaries stay visible under the object.
cv::Mat preciseOverlay(const PreciseState& state);

/// The pull of every node towards the background: borderPull times its degree on the border.
std::vector<double> preciseBorderPull(const PreciseState& state);

}  // namespace pollendrift
