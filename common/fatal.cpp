#include "common/fatal.hpp"

#include <cstdlib>
#include <iostream>

namespace pollendrift {

void fatalError(const std::string& message) {
  // std::endl flushes, so that the line is there even when the output goes to a pipe.
  std::cout << message << std::endl;
  std::exit(1);
}

}  // namespace pollendrift
