// A full disk for the file writers, made without root or a mount: while a FullDisk lives, this
// process may not grow any file beyond `bytes` (RLIMIT_FSIZE), so writes fail with EFBIG just
// where a full disk would fail them with ENOSPC. The signal that such a write raises is ignored.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <iostream>

namespace pollendrift {
namespace testing_support {

class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes = 16) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
    std::cout.clear();  // standard output may have been a file that could not grow either
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace testing_support
}  // namespace pollendrift
