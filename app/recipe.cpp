#include "app/recipe.hpp"

#include "app/interactive_segmentation.hpp"
#include "app/preparation.hpp"
#include "features/spatial_affinity.hpp"
#include "learning/harmonic.hpp"

namespace pollendrift {
namespace {

cv::SparseMat histogramIntersectionAffinity(Preparation& run, const Recipe& recipe) {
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

void nothingAfterPropagation(ImIntSeg& /*record*/) {}

template <typename Function>
Function findIn(const std::vector<NamedFunction<Function>>& table, const std::string& name) {
  for (const NamedFunction<Function>& entry : table) {
    if (name == entry.name) return entry.function;
  }
  return nullptr;
}

}  // namespace

const std::vector<NamedFunction<AffinityFunction>>& affinityTable() {
  static const std::vector<NamedFunction<AffinityFunction>> table = {
      {"histogram-intersection", histogramIntersectionAffinity},
  };
  return table;
}

const std::vector<NamedFunction<PropagationFunction>>& propagationTable() {
  static const std::vector<NamedFunction<PropagationFunction>> table = {
      {"harmonic", harmonicPropagation},
  };
  return table;
}

const std::vector<NamedFunction<AfterPropagationFunction>>& afterPropagationTable() {
  static const std::vector<NamedFunction<AfterPropagationFunction>> table = {
      {"none", nothingAfterPropagation},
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

const std::vector<Recipe>& recipeTable() {
  static const std::vector<Recipe> table = {
      Recipe{},  // classic
  };
  return table;
}

const Recipe* findRecipe(const std::string& name) {
  for (const Recipe& recipe : recipeTable()) {
    if (recipe.name == name) return &recipe;
  }
  return nullptr;
}

const Recipe& classicRecipe() { return recipeTable().front(); }

std::vector<std::string> unknownChoices(const Recipe& recipe) {
  std::vector<std::string> unknown;
  if (findAffinity(recipe.affinity) == nullptr) unknown.push_back("affinity " + recipe.affinity);
  if (findPropagation(recipe.propagation) == nullptr) {
    unknown.push_back("propagation " + recipe.propagation);
  }
  if (findAfterPropagation(recipe.afterPropagation) == nullptr) {
    unknown.push_back("afterPropagation " + recipe.afterPropagation);
  }
  return unknown;
}

}  // namespace pollendrift
