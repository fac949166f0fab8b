// The methods that pollendrift-eval compares, each run on one photo under the robot user.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "eval/evaluation.hpp"

namespace pollendrift {

/// GrabCut under the robot user: method "grabcut", no superpixels, no preparation.
MethodResult evaluateGrabCut(const std::string& name, const PhotoInput& input, int maxClicks);

/// Every method on one photo, in the order pollendrift, grabcut, oracle.
std::vector<MethodResult> evaluatePhoto(const std::string& name, const PhotoInput& input,
                                        int maxClicks);

/// A usable photo and the name it is reported under.
struct NamedPhoto {
  std::string name;
  PhotoInput input;
};

/// Runs evaluatePhoto on every photo with `jobs` worker threads (at least one; photos are
/// independent) and hands each photo's results to `onPhotoDone` on the calling thread, in the
/// order of `photos`, as soon as that photo and all before it are done. Click times are wall
/// time, so many jobs on a busy machine make them longer.
void evaluatePhotos(const std::vector<NamedPhoto>& photos, int maxClicks, int jobs,
                    const std::function<void(std::vector<MethodResult>&)>& onPhotoDone);

}  // namespace pollendrift
