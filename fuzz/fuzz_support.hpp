// What every fuzz target shares: the readers under test take file names, so each fuzzer process
// works in a private temporary folder of its own and hands them the bytes through a file there.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pollendrift {
namespace fuzzing {

/// The private folder of this process, created (and made the current directory, so that readers
/// of relative names stay inside it) on first use; removed at exit. POLLENDRIFT_FUZZ_WORKDIR
/// names it instead of a random name: the readers see the path, and a run that must repeat
/// itself exactly needs the same path every time.
inline const std::string& privateDir() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pollendrift-fuzz-XXXXXX");
    if (const char* fixed = std::getenv("POLLENDRIFT_FUZZ_WORKDIR")) {
      pattern = fixed;
      std::error_code ignored;
      std::filesystem::remove_all(pattern, ignored);
      if (!std::filesystem::create_directories(pattern, ignored)) std::abort();
    } else if (mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    if (chdir(pattern.c_str()) != 0) std::abort();
    static const std::string removeAtExit = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removeAtExit, ignored);
    });
    return pattern;
  }();
  return dir;
}

/// Writes `data` to `name` inside the private folder and returns the file's path.
inline std::string writeInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = privateDir() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
  return path;
}

/// The readers report bad input on standard output, one line per file; at thousands of inputs a
/// second that would drown libFuzzer's own report (on standard error), so it goes nowhere.
inline void silenceStandardOutput() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

/// Ends the process so that libFuzzer keeps the input: a reader broke a promise of its header.
[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

}  // namespace fuzzing
}  // namespace pollendrift
