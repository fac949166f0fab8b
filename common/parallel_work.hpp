// How finely a pass is shared out over OpenCV's threads.
#pragma once

#include <cstddef>

namespace pollendrift {

/// Work items (pixels, say) that one stripe of a parallel pass has at least: 2^18 unless changed.
std::size_t itemsPerStripe();

/// Changes itemsPerStripe() for the whole process (at least 1); the tests make it small so that
/// their small images are cut into many stripes too.
void setItemsPerStripe(std::size_t items);

/// Stripes for a pass over `items` items: one per itemsPerStripe(), at most four per thread of
/// OpenCV's pool, at least one. A small photo stays on the calling thread, where handing out its
/// few stripes would cost more than they save (on a busy machine a stripe can wait long for its
/// thread). The passes give the same result for any number of stripes.
int stripesFor(std::size_t items);

}  // namespace pollendrift
