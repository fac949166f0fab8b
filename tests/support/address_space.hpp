// Too little memory for a test to run into, without a machine that has little: the process (a
// death-test child, as a rule) may map only a little more than it maps now.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <fstream>

namespace pollendrift {
namespace testing_support {

/// Lowers the address-space limit to what the process maps now plus `slack` bytes; false when
/// the mapped size is unknown or the limit cannot be set.
inline bool leaveOnly(std::uint64_t slack) {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = pages * 4096 + slack;
  return pages > 0 && setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace testing_support
}  // namespace pollendrift
