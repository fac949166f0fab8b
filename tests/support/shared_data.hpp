// The optional shared data (photos, BSDS files) that some tests read when it is there: the
// folder is the CMake cache variable POLLENDRIFT_DATA_DIR. A test whose file is missing skips
// and names it; it never reads other data instead.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pollendrift {
namespace testing_support {

/// The path of `relative` (e.g. "photos/chelsea.png") under the shared data folder.
inline std::string sharedData(const std::string& relative) {
  return (std::filesystem::path(POLLENDRIFT_DATA_DIR) / relative).lexically_normal().string();
}

}  // namespace testing_support
}  // namespace pollendrift

/// Skips the running test, naming `path`, when the optional file or folder `path` is missing.
#define POLLENDRIFT_SKIP_WITHOUT(path)                                                    \
  do {                                                                                    \
    const std::string pollendriftOptional_ = (path);                                      \
    if (!std::filesystem::exists(pollendriftOptional_)) {                                 \
      GTEST_SKIP() << "optional data " << pollendriftOptional_                            \
                   << " is missing (set POLLENDRIFT_DATA_DIR to the shared data folder)"; \
    }                                                                                     \
  } while (false)
