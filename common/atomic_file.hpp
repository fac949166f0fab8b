// Writing a user's file so that it is never seen half-written: the content goes to a temporary
// file in the same folder, which replaces the target by one rename once it is complete. A crash,
// a kill or a full disk leaves the target as it was (or absent) and at most the temporary file,
// whose name starts with a dot and the target's name; a failed write removes it, and so does
// the end of the process through exit() (or through SIGINT and SIGTERM, see
// removeTemporaryFilesOnInterrupt).
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace pollendrift {

/// One atomic replacement of `target`. The constructor creates the temporary file; a writer
/// fills path() (by name or through a stream) and calls commit(). Without a successful commit
/// the destructor removes the temporary file and the target is untouched.
///
/// A target that exists and is not a regular file or a link to one (a terminal, a pipe,
/// /dev/null) cannot be replaced by a rename; path() is then the target itself and commit()
/// only reports whether the file is still there. A target that is a symbolic link to a regular
/// file replaces the file it points to.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// False when the temporary file could not be created (error() says why).
  bool ok() const { return !path_.empty(); }
  /// The file to write: the temporary file, which keeps the target's extension (so that
  /// writers choosing a format by extension choose the same one), or empty when !ok().
  const std::string& path() const { return path_; }
  /// Flushes the temporary file to disk and renames it over the target. Returns false (the
  /// target untouched, the temporary file removed, error() saying why) when that fails.
  bool commit();
  /// Why creating or committing failed: a short phrase with the system's reason.
  const std::string& error() const { return error_; }

 private:
  std::string target_;
  std::string path_;
  std::string error_;
  int slot_ = -1;        // in the list of temporary files an ending process removes
  bool direct_ = false;  // writing straight into a target that is not a regular file
  bool done_ = false;
};

/// Writes `target` atomically through a binary stream filled by `write`. Returns true when the
/// whole content reached the disk and replaced the target; otherwise false, with `*error` (when
/// given) saying why, and the target as it was.
bool writeFileAtomically(const std::string& target, const std::function<void(std::ostream&)>& write,
                         std::string* error = nullptr);

/// Makes SIGINT and SIGTERM remove the temporary files of writes under way, print `message` (one
/// line, when not empty) on standard output when no AtomicFile of this process has been
/// committed since this call, and end the process with status 128 + the signal's number, as the
/// default action would. Meant for a program that writes its results at the end, so that an
/// interrupted run can say that it wrote nothing.
void removeTemporaryFilesOnInterrupt(const char* message);

}  // namespace pollendrift
