#include "app/preparation.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "app/memory_check.hpp"
#include "common/fatal.hpp"
#include "segmentation/felzenszwalb.hpp"
#include "segmentation/label_maps.hpp"
#include "segmentation/working_scale.hpp"
#include "visualization/label_rendering.hpp"

namespace pollendrift {

Preparation preparePhoto(const cv::Mat& inputImage) {
  return preparePhoto(inputImage, classicRecipe());
}

Preparation preparePhoto(const cv::Mat& inputImage, const Recipe& recipe) {
  // A recipe with a misspelt choice is a programming error, found before any work is done.
  const std::vector<std::string> unknown = unknownChoices(recipe);
  if (!unknown.empty()) {
    fatalError("preparePhoto: the recipe " + recipe.name + " names an unknown " + unknown.front());
  }
  const AffinityFunction affinity = findAffinity(recipe.affinity);

  Preparation run;
  run.inputImage = inputImage;
  run.recipe = recipe;

  // A run that cannot fit stops here with one line instead of in the out-of-memory killer.
  if (!checkMemoryFor("its " + std::to_string(inputImage.total()) + " pixels",
                      pixelStageBytes(inputImage.total()))) {
    run.tooLarge = true;
    return run;
  }

  // Superpixels, already numbered 1..num_ccs in raster order.
  if (recipe.workingPixels > 0.0) {
    run.segmentation =
        segmentAtWorkingScale(run.inputImage, recipe.workingPixels, recipe.segmentationSigma,
                              recipe.segmentationK, recipe.segmentationMinSize, &run.num_ccs);
  } else {
    run.segmentation =
        felzenszwalb_segment(run.inputImage, recipe.segmentationSigma, recipe.segmentationK,
                             recipe.segmentationMinSize, &run.num_ccs);
  }

  // Every later size comes from m, so it is taken from the renumbering itself.
  run.m = sortSegmentNumbers(run.segmentation);
  if (run.m < 1) {  // nothing to describe: keep the shapes, with no rows
    run.W = cv::Mat(0, 0, CV_32F);
    run.Labels = cv::Mat(0, 1, CV_32S);
    run.fLabels = cv::Mat(0, NUM_OF_CLASSES, CV_32F);
    return run;
  }

  // The histograms (and a dense W where it is made) grow with the segments, which a noisy photo
  // has many of.
  if (!checkMemoryFor("its " + std::to_string(run.m) + " segments",
                      segmentStageBytes(static_cast<std::uint64_t>(run.m), recipe))) {
    run.tooLarge = true;
    return run;
  }

  // The affinity describes the segments as it needs (the classic one by histograms and contact
  // counts), so no recipe pays for what another reads.
  run.spatialMatrix = affinity(run, recipe);

  run.affinity = sparseAffinityOf(run.spatialMatrix);
  if (run.m <= kDenseAffinityLimit) {
    // The sparse-to-dense copy zeroes W first, so every pair it does not store is 0.
    run.W.create(run.m, run.m, CV_32F);
    run.spatialMatrix.copyTo(run.W);
  } else {
    run.W = cv::Mat(0, 0, CV_32F);
  }

  run.Labels = cv::Mat::zeros(run.m, 1, CV_32S);
  run.fLabels = cv::Mat::zeros(run.m, NUM_OF_CLASSES, CV_32F);

  // The contour view in grey, replicated to three channels and added to the photo; the addition
  // saturates, so a boundary between look-alike segments shows white over any colour. An
  // affinity that draws a view of its own has set it already.
  if (!run.contourImage.empty()) return run;
  const cv::Mat contourImage_ =
      getSpatialOnContours(run.inputImage, run.segmentation, run.spatialMatrix);
  cv::cvtColor(contourImage_, run.contourImage, cv::COLOR_GRAY2BGR);
  cv::add(run.contourImage, run.inputImage, run.contourImage);
  return run;
}

}  // namespace pollendrift
