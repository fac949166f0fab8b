// The end of the process for input that the library cannot go on with.
#pragma once

#include <string>

namespace pollendrift {

/// Prints `message` as one line on standard output (flushed) and ends the process with status 1.
[[noreturn]] void fatalError(const std::string& message);

}  // namespace pollendrift
