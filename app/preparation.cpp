#include "app/preparation.hpp"

#include "segmentation/felzenszwalb.hpp"
#include "segmentation/label_maps.hpp"

namespace pollendrift {

Preparation preparePhoto(const cv::Mat& inputImage) {
  Preparation run;
  run.inputImage = inputImage;

  // Superpixels, already numbered 1..num_ccs in raster order.
  run.segmentation = felzenszwalb_segment(run.inputImage, SEGMENTATION_SIGMA, SEGMENTATION_K,
                                          SEGMENTATION_MIN_SIZE, &run.num_ccs);

  // Every later size comes from m, so it is taken from the renumbering itself.
  run.m = sortSegmentNumbers(run.segmentation);
  return run;
}

}  // namespace pollendrift
