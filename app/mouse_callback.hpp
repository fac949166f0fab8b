// The labelling window's mouse callback: every press in the window goes to applyClick.
#pragma once

#include "app/interactive_segmentation.hpp"

namespace pollendrift {

/// Title of the labelling window; the driver creates it and the callback shows into it.
inline constexpr const char* kWindowTitle = "Pollendrift";

/// highgui mouse callback for the window kWindowTitle; `param` is the ImIntSeg record. Every
/// event first re-shows the record's current overlay (so the overlay of a press appears with the
/// next event, normally its release), then goes through applyClick. A null `param` is ignored.
void interactiveImageSegmentation(int event, int X, int Y, int flags, void* param);

}  // namespace pollendrift
