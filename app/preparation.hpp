// The preparation phase of a run: from the photo to its superpixels and everything the
// interactive labelling needs.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace pollendrift {

// The main road's segmentation constants.
constexpr float SEGMENTATION_SIGMA = 0.4F;  // smoothing before the pixel graph is built
constexpr float SEGMENTATION_K = 100.0F;    // scale constant: larger gives larger segments
constexpr int SEGMENTATION_MIN_SIZE = 100;  // smallest segment kept, in pixels

// The main road's region-graph constants.
constexpr int HISTOGRAM_BIN_SIZE = 16;     // intensity levels per histogram cell and channel
constexpr float AFFINITY_EXPONENT = 4.0F;  // power of the histogram distance of two segments
constexpr float AFFINITY_SCALE = 0.5F;     // divides that power inside the exponential
constexpr int NUM_OF_CLASSES = 2;          // 1 foreground (left button), 2 background (right)

/// The matrices of one run, in the order the preparation makes them.
struct Preparation {
  cv::Mat inputImage;    // the photo, CV_8UC3, B, G, R
  int num_ccs = 0;       // component count reported by the segmentation
  cv::Mat segmentation;  // CV_32S label map of the photo's size, segments 1..m in raster order
  int m = 0;             // number of segments
  std::vector<std::vector<float>> featureVectors;  // m colour histograms, segment s at s - 1
  cv::SparseMat adjacencyMatrix;  // m x m CV_32S contact counts of touching segments
  cv::SparseMat spatialMatrix;    // m x m CV_32F affinities of the same pairs
  cv::Mat W;                      // spatialMatrix made dense, m x m CV_32F, 0 where not stored
  cv::Mat Labels;                 // m x 1 CV_32S seeds, all 0 (unseeded) at the start
  cv::Mat fLabels;                // m x NUM_OF_CLASSES CV_32F soft labels, all 0 at the start
  cv::Mat contourImage;   // CV_8UC3, the photo's size: the photo plus its contour view (saturating)
  bool tooLarge = false;  // the photo's pixels or segments would not fit this machine's memory
};

/// Runs the preparation on a CV_8UC3 photo (shared, not copied): segments it into superpixels,
/// numbers them, describes each by its colour histogram, links touching segments by their
/// affinity (sparse and as the dense W), starts with no seeds and zero soft labels, and draws the
/// picture the window starts with: the photo with every boundary pixel brightened by 255 times
/// the affinity of the segments that meet there. A photo
/// that is not CV_8UC3 gets an empty label map, m = 0 and 0-row matrices (the segmentation
/// prints why). Before the segmentation, and again before the histograms and the dense W once m
/// is known, the memory they will take is compared with what the machine has left
/// (checkMemoryFor); a photo that would not fit prints one line "checkMemoryFor: the photo is too
/// large for this machine: ..." and comes back with tooLarge set and nothing further made.
Preparation preparePhoto(const cv::Mat& inputImage);

}  // namespace pollendrift
