// Temporary folders, small file helpers and the external tools (Debian's python3 with numpy/scipy,
// netpbm) that the file tests check our files against.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace pollendrift {
namespace testing_support {

/// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pollendrift-io-XXXXXX");
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline constexpr const char* kPython = "/usr/bin/python3";

/// True when /usr/bin/python3 can import numpy and scipy.io.
inline bool haveScipy() {
  static const bool have =
      std::system("/usr/bin/python3 -c 'import numpy, scipy.io' >/dev/null 2>&1") == 0;
  return have;
}

/// Standard output of `command` run by the shell; `status` receives its exit status.
inline std::string runCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  const int rc = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

/// Runs the Python program `script` with /usr/bin/python3 in the folder `dir` (where it is saved)
/// and returns its standard output; `status` receives its exit status.
inline std::string runPython(const TempDir& dir, const std::string& script, int* status = nullptr) {
  const std::string path = dir.file("script.py");
  std::ofstream(path) << script;
  return runCommand("cd '" + dir.path().string() + "' && " + kPython + " " + path, status);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/// The names of the entries of `folder`, sorted: what a writer left behind besides its target.
inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace testing_support
}  // namespace pollendrift
