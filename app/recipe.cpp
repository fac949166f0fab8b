/*
 * Turns the names a Recipe carries into function pointers and builds the ready-made recipes. Each
 * kind of choice has its own table, and one template searches them all, with a null pointer
 * meaning the name is unknown. preparePhoto calls unknownChoices first, so the pointer it then
 * gets from findAffinity can be called without a null test. The tables are the only shared state:
 * constant, and built on first use.
 */
#include "app/recipe.hpp"

#include "app/interactive_segmentation.hpp"
#include "app/precise_choices.hpp"
#include "app/preparation.hpp"
#include "features/color_histograms.hpp"
#include "features/spatial_affinity.hpp"
#include "learning/harmonic.hpp"
#include "regiongraph/region_adjacency.hpp"

namespace pollendrift {
namespace {

// The histograms and contact counts are stored in the run before the last call because that call
// reads both. The returned matrix becomes run.spatialMatrix in preparePhoto.
cv::SparseMat histogramIntersectionAffinity(Preparation& run, const Recipe& recipe) {
  // The label map goes in as a header that shares its data.
  run.featureVectors =
      getFeatureVectors_colorHist(run.inputImage, recipe.histogramBinSize, run.segmentation);
  run.adjacencyMatrix = getWeightedAdjacencyMatrix(run.segmentation);
  return getSpatial_colorHist(run.featureVectors, run.adjacencyMatrix, recipe.affinityExponent,
                              recipe.affinityScale);
}

// The compressed rows give the dense W's soft labels in time linear in the graph; a record made
// by hand with only a dense W still propagates from it.
cv::Mat harmonicPropagation(ImIntSeg& record) {
  if (record.affinity.rowStart.empty()) {
    return harmonicSemiSupervised(record.W, record.Labels, record.numOfClasses);
  }
  return harmonicSemiSupervised(record.affinity, record.Labels, record.numOfClasses);
}

// A real function rather than a null entry, since unknownChoices would report a null one as an
// unknown name.
void nothingAfterPropagation(ImIntSeg& /*record*/) {}

// Segments count from 1 and rows from 0, so segment 7 writes row 6. An earlier seed is replaced,
// so the last click on a segment decides its class. The segment number must already be checked.
void overwriteSeed(ImIntSeg& record, int segment, int seed, int /*X*/, int /*Y*/) {
  record.Labels.at<int>(segment - 1, 0) = seed;
}

// preparePhoto reads the segmentation constants from the recipe's own fields, so they are copied
// out of recipe.precise here. Changing precise.k in a finished recipe therefore leaves
// segmentationK at 50.
Recipe preciseRecipe() {
  Recipe recipe;
  recipe.name = "precise";
  recipe.segmentationSigma = recipe.precise.sigma;
  recipe.segmentationK = recipe.precise.k;
  recipe.segmentationMinSize = recipe.precise.minSize;
  recipe.workingPixels = recipe.precise.workingPixels;
  recipe.histogramBinSize = recipe.precise.binSize;
  recipe.affinity = "bhattacharyya-gradient";
  recipe.propagation = "border-prior";
  recipe.afterPropagation = "pixel-step";
  recipe.seeding = "split";
  return recipe;
}

template <typename Function>
Function findIn(const std::vector<NamedFunction<Function>>& table, const std::string& name) {
  // The comparison is exact and case-sensitive, and the first match wins.
  for (const NamedFunction<Function>& entry : table) {
    if (name == entry.name) return entry.function;
  }
  return nullptr;
}

}  // namespace

const std::vector<NamedFunction<AffinityFunction>>& affinityTable() {
  static const std::vector<NamedFunction<AffinityFunction>> table = {
      {"histogram-intersection", histogramIntersectionAffinity},
      {"bhattacharyya-gradient", preciseAffinity},
  };
  return table;
}

const std::vector<NamedFunction<PropagationFunction>>& propagationTable() {
  static const std::vector<NamedFunction<PropagationFunction>> table = {
      {"harmonic", harmonicPropagation},
      {"border-prior", precisePropagation},
  };
  return table;
}

const std::vector<NamedFunction<AfterPropagationFunction>>& afterPropagationTable() {
  static const std::vector<NamedFunction<AfterPropagationFunction>> table = {
      {"none", nothingAfterPropagation},
      {"pixel-step", precisePixelStep},
  };
  return table;
}

const std::vector<NamedFunction<SeedingFunction>>& seedingTable() {
  static const std::vector<NamedFunction<SeedingFunction>> table = {
      {"overwrite", overwriteSeed},
      {"split", preciseSplitSeed},
  };
  return table;
}

AffinityFunction findAffinity(const std::string& name) { return findIn(affinityTable(), name); }

PropagationFunction findPropagation(const std::string& name) {
  return findIn(propagationTable(), name);
}

AfterPropagationFunction findAfterPropagation(const std::string& name) {
  return findIn(afterPropagationTable(), name);
}

SeedingFunction findSeeding(const std::string& name) { return findIn(seedingTable(), name); }

// The classic recipe must stay first, because classicRecipe returns the front entry.
const std::vector<Recipe>& recipeTable() {
  static const std::vector<Recipe> table = {
      Recipe{},  // classic
      preciseRecipe(),
  };
  return table;
}

const Recipe* findRecipe(const std::string& name) {
  for (const Recipe& recipe : recipeTable()) {
    // The pointer refers into the static table, so it stays valid and the caller must not delete
    // it.
    if (recipe.name == name) return &recipe;
  }
  return nullptr;
}

const Recipe& classicRecipe() { return recipeTable().front(); }

// Affinity is left out because it runs during preparation, before any click. The test compares
// names, so a second name for the same function would give false.
bool clicksOnlySetSeeds(const Recipe& recipe) {
  const Recipe& classic = classicRecipe();
  return recipe.seeding == classic.seeding && recipe.propagation == classic.propagation &&
         recipe.afterPropagation == classic.afterPropagation;
}

// The order matters to preparePhoto, which prints only the first entry. A propagation of
// "harmonik" yields "propagation harmonik".
std::vector<std::string> unknownChoices(const Recipe& recipe) {
  std::vector<std::string> unknown;
  if (findAffinity(recipe.affinity) == nullptr) unknown.push_back("affinity " + recipe.affinity);
  if (findPropagation(recipe.propagation) == nullptr) {
    unknown.push_back("propagation " + recipe.propagation);
  }
  if (findAfterPropagation(recipe.afterPropagation) == nullptr) {
    unknown.push_back("afterPropagation " + recipe.afterPropagation);
  }
  if (findSeeding(recipe.seeding) == nullptr) unknown.push_back("seeding " + recipe.seeding);
  return unknown;
}

}  // namespace pollendrift
