#include "app/interactive_segmentation.hpp"

#include <opencv2/highgui.hpp>
#include <string>
#include <utility>

#include "common/fatal.hpp"
#include "visualization/label_rendering.hpp"
#include "visualization/mask_overlay.hpp"

namespace pollendrift {
namespace {

// Seed class of a button press, 0 for every other event.
int seedOf(int event) {
  if (event == cv::EVENT_LBUTTONDOWN) return 1;
  if (event == cv::EVENT_RBUTTONDOWN) return 2;
  return 0;
}

[[noreturn]] void unknownChoice(const Recipe& recipe, const std::string& choice) {
  fatalError("applyClick: the recipe " + recipe.name + " names an unknown " + choice);
}

}  // namespace

std::unique_ptr<ImIntSeg> makeImIntSeg(const Preparation& run) {
  auto record = std::make_unique<ImIntSeg>();
  record->image = run.inputImage;
  record->W = run.W;
  record->affinity = run.affinity;
  // Clicks write seeds into Labels in place; an own copy keeps the preparation reusable for a
  // second labelling of the same photo (the evaluation runs several).
  record->Labels = run.Labels.clone();
  record->fLabels = run.fLabels.clone();
  record->numOfClasses = NUM_OF_CLASSES;
  record->segmentation = run.segmentation;
  record->contourImage = run.contourImage;
  record->labelsOnContourImage = run.contourImage;
  record->recipe = run.recipe;
  record->state = run.state;
  return record;
}

bool applyClick(ImIntSeg& input, int event, int X, int Y) {
  const int seed = seedOf(event);
  if (seed == 0) return false;
  // The toolkit reports positions beyond the photo (a scaled window's margins, a drag that
  // leaves the window); such a press has no segment to seed.
  const cv::Mat& segmentation = input.segmentation;
  if (segmentation.type() != CV_32SC1 || X < 0 || Y < 0 || X >= segmentation.cols ||
      Y >= segmentation.rows) {
    return false;
  }
  const int s = segmentation.at<int>(Y, X);
  if (input.Labels.type() != CV_32SC1 || s < 1 || s > input.Labels.rows) return false;

  const SeedingFunction seedSegment = findSeeding(input.recipe.seeding);
  if (seedSegment == nullptr) unknownChoice(input.recipe, "seeding " + input.recipe.seeding);
  seedSegment(input, s, seed, X, Y);
  const PropagationFunction propagate = findPropagation(input.recipe.propagation);
  if (propagate == nullptr) unknownChoice(input.recipe, "propagation " + input.recipe.propagation);
  const AfterPropagationFunction afterPropagation =
      findAfterPropagation(input.recipe.afterPropagation);
  if (afterPropagation == nullptr) {
    unknownChoice(input.recipe, "afterPropagation " + input.recipe.afterPropagation);
  }
  input.fLabels = propagate(input);
  afterPropagation(input);
  drawOverlay(input);
  return true;
}

void drawOverlay(ImIntSeg& record) {
  // The previous overlay's buffer is drawn over only when the record alone holds it: a header
  // kept elsewhere (the first overlay is the contour image itself) must not change under its
  // holder. A fresh 12-megapixel picture costs more in page faults than the drawing.
  cv::Mat overlay;
  if (record.labelsOnContourImage.u != nullptr && record.labelsOnContourImage.u->refcount == 1) {
    std::swap(overlay, record.labelsOnContourImage);
  }
  // A mask of pixels is shown tinted over the contour picture, which stays visible below.
  const bool drawn = record.pixelMask.empty()
                         ? drawLabelsOnContourImage(record.contourImage, record.segmentation,
                                                    record.fLabels, overlay)
                         : drawMaskOverlay(record.contourImage, record.pixelMask, overlay);
  if (drawn) {
    record.labelsOnContourImage = overlay;
  } else {
    record.labelsOnContourImage = cv::Mat();
  }
}

cv::Mat currentMask(const ImIntSeg& record) {
  if (!record.pixelMask.empty()) return record.pixelMask;
  return labelsToMask(record.segmentation, record.fLabels);
}

}  // namespace pollendrift
