// What an interrupted run says.
#pragma once

namespace pollendrift {

/// From now on Ctrl-C (SIGINT) and SIGTERM end the program as they would by default, after
/// removing the temporary file of a mask write under way (masks are written atomically, so no
/// part of one is ever left) and, when no mask has been written yet, printing the one line
/// "pollendrift: interrupted, no mask was written".
void sayWhenInterruptedBeforeTheMask();

}  // namespace pollendrift
