#include "app/precise_choices.hpp"

#include <memory>

#include "app/interactive_segmentation.hpp"
#include "app/preparation.hpp"
#include "common/fatal.hpp"
#include "learning/harmonic.hpp"

namespace pollendrift {
namespace {

// The record's precise state, ending the process when the record holds another recipe's: the
// recipe table pairs these choices, so that is a programming error.
PreciseState& stateOf(ImIntSeg& record) {
  auto* state = dynamic_cast<PreciseRecipeState*>(record.state.get());
  if (state == nullptr) {
    fatalError("applyClick: the recipe " + record.recipe.name +
               " pairs a precise choice with another preparation");
  }
  return state->precise;
}

cv::SparseMat weightsOf(const PreciseState& state) {
  const int sizes[] = {state.m, state.m};
  cv::SparseMat weights(2, sizes, CV_32F);
  for (int i = 0; i < state.m; ++i) {
    for (const PreciseLink& link : state.links[i]) {
      weights.ref<float>(i, link.node) = static_cast<float>(link.weight);
    }
  }
  return weights;
}

cv::Mat seedsOf(const PreciseState& state) {
  cv::Mat labels(state.m, 1, CV_32S);
  for (int i = 0; i < state.m; ++i) labels.at<int>(i, 0) = state.seeds[i];
  return labels;
}

}  // namespace

cv::SparseMat preciseAffinity(Preparation& run, const Recipe& recipe) {
  auto state = std::make_shared<PreciseRecipeState>();
  state->precise = preciseStateFor(run.inputImage, run.segmentation, run.m, recipe.precise);
  run.contourImage = state->precise.contourImage;
  cv::SparseMat weights = weightsOf(state->precise);
  run.state = state;
  return weights;
}

void preciseSplitSeed(ImIntSeg& record, int /*segment*/, int seed, int X, int Y) {
  // Whoever else holds the state (the preparation, an undo snapshot) keeps it as it is.
  if (record.state.use_count() > 1) {
    auto* shared = dynamic_cast<PreciseRecipeState*>(record.state.get());
    if (shared != nullptr) record.state = std::make_shared<PreciseRecipeState>(*shared);
  }
  PreciseState& state = stateOf(record);
  const int before = state.m;
  if (preciseSeed(state, seed, X, Y) < 0) return;
  if (state.m != before) {
    record.segmentation = state.segmentation;
    record.contourImage = state.contourImage;
    const cv::SparseMat weights = weightsOf(state);
    record.affinity = sparseAffinityOf(weights);
    if (state.m <= kDenseAffinityLimit) {
      record.W.create(state.m, state.m, CV_32F);
      weights.copyTo(record.W);
    } else {
      record.W = cv::Mat();
    }
  }
  record.Labels = seedsOf(state);
}

cv::Mat precisePropagation(ImIntSeg& record) {
  PreciseState& state = stateOf(record);
  // The record's seeds are the ones that count (an undo may have changed them).
  if (record.Labels.type() == CV_32SC1 && record.Labels.rows == state.m) {
    for (int i = 0; i < state.m; ++i) state.seeds[i] = record.Labels.at<int>(i, 0);
  }
  precisePropagate(state);
  return preciseSoftLabels(state);
}

void precisePixelStep(ImIntSeg& record) {
  PreciseState& state = stateOf(record);
  preciseMask(state);
  // The previous mask's buffer is reused only when nobody else (the caller of the last click, an
  // undo snapshot) holds it.
  if (record.pixelMask.u != nullptr && record.pixelMask.u->refcount > 1) record.pixelMask.release();
  state.mask.convertTo(record.pixelMask, CV_32S);
}

}  // namespace pollendrift
