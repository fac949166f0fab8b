// The precise road's entries of the recipe tables: they keep a PreciseState with the record and
// mirror what it changes into the record's label map, W, Labels, contour picture and pixelMask.
//
// Undo: the record's `state` is copied on the next click whenever anything else still holds it
// (the preparation does, and so does a copied record), and a split never writes into a label map
// or contour picture that another copy holds. So a snapshot of a record (its matrices cloned as
// for any recipe, `state` shared) stays exactly as it was, splits included, and restoring it
// undoes the click. Replaying the remaining clicks on makeImIntSeg of the preparation gives the
// same graph as well. Changing Labels alone and propagating again is right only for clicks that
// did not split (the record's m did not grow): the propagation reads the record's Labels, but a
// split stays in the graph.
#pragma once

#include <opencv2/core.hpp>

#include "app/precise_recipe.hpp"
#include "app/recipe.hpp"

namespace pollendrift {

struct ImIntSeg;
struct Preparation;

/// What the precise recipe keeps with a record.
struct PreciseRecipeState : RecipeState {
  PreciseState precise;
};

/// Affinity "bhattacharyya-gradient": makes the PreciseState of the run's photo and label map
/// (run.state), sets the run's contour picture to its view and returns the link weights.
cv::SparseMat preciseAffinity(Preparation& run, const Recipe& recipe);

/// Seeding "split": preciseSeed at (X, Y), then the record's segmentation, Labels, W and contour
/// picture follow the state (they change only when a split added a segment).
void preciseSplitSeed(ImIntSeg& record, int segment, int seed, int X, int Y);

/// Propagation "border-prior": precisePropagate from the record's Labels; the soft labels of
/// preciseSoftLabels.
cv::Mat precisePropagation(ImIntSeg& record);

/// After-propagation step "pixel-step": preciseMask, as the record's CV_32S pixelMask.
void precisePixelStep(ImIntSeg& record);

}  // namespace pollendrift
