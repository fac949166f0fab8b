// How a photo is prepared and how a click spreads over it: every choice of the road in one value,
// the named functions those choices pick from, and the table of recipes by name that the window
// program and the evaluation both read.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "app/precise_settings.hpp"

namespace pollendrift {

struct Preparation;
struct ImIntSeg;

// The classic road's constants, the defaults of every Recipe.
constexpr float SEGMENTATION_SIGMA = 0.4F;  // smoothing before the pixel graph is built
constexpr float SEGMENTATION_K = 100.0F;    // scale constant: larger gives larger segments
constexpr int SEGMENTATION_MIN_SIZE = 100;  // smallest segment kept, in pixels
constexpr int HISTOGRAM_BIN_SIZE = 16;      // intensity levels per histogram cell and channel
constexpr float AFFINITY_EXPONENT = 4.0F;   // power of the histogram distance of two segments
constexpr float AFFINITY_SCALE = 0.5F;      // divides that power inside the exponential

/// Per-photo data that a recipe keeps beyond the matrices every recipe makes (for example
/// per-superpixel statistics that later clicks read). The classic recipe keeps none.
struct RecipeState {
  virtual ~RecipeState() = default;
};

/// Every choice of the road from the photo to the mask. The defaults are the classic road.
struct Recipe {
  std::string name = "classic";

  // Superpixels: felzenszwalb_segment's sigma, k and min_size, run on a copy of the photo
  // shrunk to about workingPixels pixels (segmentAtWorkingScale) when that is above 0.
  float segmentationSigma = SEGMENTATION_SIGMA;
  float segmentationK = SEGMENTATION_K;
  int segmentationMinSize = SEGMENTATION_MIN_SIZE;
  double workingPixels = 0.0;

  // Segment description: colour histograms of ceil(256 / histogramBinSize)^3 cells.
  int histogramBinSize = HISTOGRAM_BIN_SIZE;

  // Affinity of touching segments: a name of affinityTable() and its constants.
  std::string affinity = "histogram-intersection";
  float affinityExponent = AFFINITY_EXPONENT;
  float affinityScale = AFFINITY_SCALE;

  // Spreading the seeds over the segment graph: a name of propagationTable().
  std::string propagation = "harmonic";

  // What runs after every propagation: a name of afterPropagationTable().
  std::string afterPropagation = "none";

  // What a click does to the segment under it: a name of seedingTable().
  std::string seeding = "overwrite";

  // The constants of the precise road's choices (its affinity, propagation, seeding and step);
  // its segmentation constants are the ones above.
  PreciseSettings precise;
};

/// The affinities of the touching segments of `run`, whose photo, label map and m are made: a
/// CV_32F m x m cv::SparseMat storing a pair for every two touching segments. It describes the
/// segments as it needs to (the classic affinity fills run.featureVectors and
/// run.adjacencyMatrix) and may keep per-photo data for the clicks in run.state.
using AffinityFunction = cv::SparseMat (*)(Preparation& run, const Recipe& recipe);

/// The soft labels of the record's seeds: m x numOfClasses CV_32F, one-hot rows for seeded
/// segments. It reads the record's recipe, W, Labels and state and may update its state.
using PropagationFunction = cv::Mat (*)(ImIntSeg& record);

/// Runs after every propagation on the record's new fLabels; it may refine them or set the
/// record's pixelMask.
using AfterPropagationFunction = void (*)(ImIntSeg& record);

/// Seeds segment `segment` (1-based, under column X, row Y of the label map, both checked) of the
/// record with class `seed`; it may change the record's graph (segmentation, W, Labels, state).
using SeedingFunction = void (*)(ImIntSeg& record, int segment, int seed, int X, int Y);

/// One entry of a table of named choices.
template <typename Function>
struct NamedFunction {
  const char* name;
  Function function;
};

/// The choices a Recipe names, each table in a fixed order.
const std::vector<NamedFunction<AffinityFunction>>& affinityTable();
const std::vector<NamedFunction<PropagationFunction>>& propagationTable();
const std::vector<NamedFunction<AfterPropagationFunction>>& afterPropagationTable();
const std::vector<NamedFunction<SeedingFunction>>& seedingTable();

/// The function a table holds under `name`; nullptr when it holds none.
AffinityFunction findAffinity(const std::string& name);
PropagationFunction findPropagation(const std::string& name);
AfterPropagationFunction findAfterPropagation(const std::string& name);
SeedingFunction findSeeding(const std::string& name);

/// The recipes both programs know, "classic" first (the default road), then "precise":
/// working-scale superpixels, the Bhattacharyya and contour-gradient affinity, the border pull,
/// splitting instead of flipping and the pixel step (app/precise_recipe.hpp).
const std::vector<Recipe>& recipeTable();

/// The recipe of recipeTable() called `name`; nullptr when there is none.
const Recipe* findRecipe(const std::string& name);

/// The classic recipe: Recipe{} as the first entry of recipeTable().
const Recipe& classicRecipe();

/// True when a click of `recipe` only writes the seed of the segment under it and everything
/// else follows from the seeds alone: the classic seeding, propagation and nothing after it. Undo
/// may then put seeds back instead of replaying clicks (given no recipe state either).
bool clicksOnlySetSeeds(const Recipe& recipe);

/// Choices of `recipe` that no table knows, as "affinity <name>" etc.; empty for a usable recipe.
std::vector<std::string> unknownChoices(const Recipe& recipe);

}  // namespace pollendrift
