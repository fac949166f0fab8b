// The preparation phase of a run: from the photo to its superpixels and everything the
// interactive labelling needs.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "app/recipe.hpp"
#include "learning/harmonic.hpp"

namespace pollendrift {

constexpr int NUM_OF_CLASSES = 2;  // 1 foreground (left button), 2 background (right)

/// Largest segment count for which the dense W is made (256 MB of floats). Above it a photo of
/// tens of thousands of superpixels would need gigabytes for a matrix that is almost all zeros;
/// the clicks read the compressed rows `affinity` in either case.
constexpr int kDenseAffinityLimit = 8192;

/// The matrices of one run, in the order the preparation makes them.
struct Preparation {
  cv::Mat inputImage;    // the photo, CV_8UC3, B, G, R
  int num_ccs = 0;       // component count reported by the segmentation
  cv::Mat segmentation;  // CV_32S label map of the photo's size, segments 1..m in raster order
  int m = 0;             // number of segments
  std::vector<std::vector<float>> featureVectors;  // m colour histograms, segment s at s - 1
  cv::SparseMat adjacencyMatrix;  // m x m CV_32S contact counts of touching segments
                                  // (both made by the classic affinity; empty on other recipes)
  cv::SparseMat spatialMatrix;    // m x m CV_32F affinities of the same pairs
  cv::Mat W;  // spatialMatrix made dense, m x m CV_32F, 0 where not stored; empty (0 x 0) when m
              // is above kDenseAffinityLimit
  SparseAffinity affinity;  // the non-zeros of spatialMatrix in compressed rows
  cv::Mat Labels;           // m x 1 CV_32S seeds, all 0 (unseeded) at the start
  cv::Mat fLabels;          // m x NUM_OF_CLASSES CV_32F soft labels, all 0 at the start
  cv::Mat contourImage;   // CV_8UC3, the photo's size: the photo plus its contour view (saturating)
  bool tooLarge = false;  // the photo's pixels or segments would not fit this machine's memory
  Recipe recipe;          // the choices it was made with; the clicks follow them too
  std::shared_ptr<RecipeState> state;  // what the recipe keeps for the clicks, null for classic
};

/// Runs the preparation of `recipe` on a CV_8UC3 photo (shared, not copied): segments it into
/// superpixels with the recipe's segmentation constants, numbers them, describes each by its
/// colour histogram of the recipe's bin size, links touching segments by the recipe's affinity
/// (sparse, in compressed rows, and as the dense W while m <= kDenseAffinityLimit), starts with no
/// seeds and zero soft labels, and draws the picture the window starts with: the photo with every
/// boundary pixel brightened by 255 times the affinity of the segments that meet there. The result
/// holds the recipe (and whatever the recipe keeps for the clicks in `state`). A photo that is not
/// CV_8UC3 gets an empty label map, m = 0 and 0-row matrices (the segmentation prints why). Before
/// the segmentation, and again before the histograms and the affinities once m is known, the memory
/// they will take is compared with what the machine has left (checkMemoryFor); a photo that would
/// not fit prints one line "checkMemoryFor: the photo is too large for this machine: ..." and comes
/// back with tooLarge set and nothing further made. A recipe naming a choice that no table knows
/// prints one line "preparePhoto: the recipe <name> names an unknown <choice>" and ends the process
/// with status 1. Its steps share their work out over OpenCV's thread pool (cv::setNumThreads
/// applies) with the same result for any number of threads. It keeps no state between calls and
/// touches no window, so it may run on a worker thread while the window's thread waits for events;
/// only its one-line messages go to standard output.
Preparation preparePhoto(const cv::Mat& inputImage, const Recipe& recipe);

/// The preparation of the classic recipe.
Preparation preparePhoto(const cv::Mat& inputImage);

}  // namespace pollendrift
