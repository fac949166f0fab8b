/*
 * Hands the interrupt cleanup the line that reports an unwritten mask.
 */
#include "app/interruption.hpp"

#include "common/atomic_file.hpp"

namespace pollendrift {

void sayWhenInterruptedBeforeTheMask() {
  removeTemporaryFilesOnInterrupt("pollendrift: interrupted, no mask was written");
}

}  // namespace pollendrift
