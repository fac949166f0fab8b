// The constants of the precise road, apart (and plain) so that a recipe can hold them.
#pragma once

namespace pollendrift {

/// Every constant of the precise road.
struct PreciseSettings {
  // Superpixels are found on a copy of about this many pixels: a little above the 481 x 321
  // pixels of the Berkeley photos, which are thus segmented at their own size.
  double workingPixels = 160000.0;
  float sigma = 0.4F;           // graph segmentation: smoothing,
  float k = 50.0F;              //   scale constant,
  int minSize = 20;             //   smallest segment at the working scale
  int binSize = 16;             // intensity levels per colour cell and channel (4096 cells)
  double colourScale = 1.0;     // colour distance / (this * its median)
  double gradientScale = 2.0;   // contour gradient / (this * its median)
  double borderPull = 0.03;     // pull of a border superpixel, times its degree
  bool split = true;            // a click of the other class splits instead of flipping
  bool pixelStep = true;        // refine the boundary pixel by pixel
  double previousWeight = 1.0;  // colour models: superpixels of the previous labelling,
  double seedWeight = 3.0;      //   seeded superpixels
  // The pixel step (see BoundaryRefinement), band and median window in working-copy pixels.
  int bandRadius = 6;
  double superpixelWeight = 0.5;
  int medianSize = 5;
};

}  // namespace pollendrift
