// The list of BSDS500 training images.
#pragma once

#include <optional>
#include <string>

namespace pollendrift {

/// The name of training image `index` (counted from 1): line `index` of the file
/// "BSDS500_train_image_list.txt" in the current directory, up to its first "." (leading dots
/// skipped; a line without a dot is returned whole). An index past the end of the list prints
/// "getBSRTrainImageName: Index out of bound, returning the last image name" and returns the
/// name on the last line. Returns nothing for an index of 0 or less (no message), for a missing
/// or empty list (with that message) and for a line that is empty or holds only dots.
std::optional<std::string> getBSDS500TrainImageName(int index);

}  // namespace pollendrift
