#include "common/atomic_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace pollendrift {
namespace {

namespace fs = std::filesystem;

std::string reason(int error) { return error != 0 ? std::strerror(error) : "unknown reason"; }

// What a newly created file would get: 0666 less the umask (read by setting it and back).
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The temporary files of this process that are not yet renamed or removed, in fixed slots that
// a signal handler may read: one that ends the process removes them. (More writes at once than
// slots only lose that; their destructors still remove them.)
constexpr int kSlots = 32;
char slotPath[kSlots][PATH_MAX];
volatile std::sig_atomic_t slotUsed[kSlots];
pid_t slotOwner[kSlots];  // a forked child that ends must not remove its parent's files
volatile std::sig_atomic_t anyCommitted = 0;
std::mutex slotMutex;
const char* interruptMessage = nullptr;

void removeRegistered() {
  for (int k = 0; k < kSlots; ++k) {
    if (slotUsed[k] != 0 && slotOwner[k] == getpid()) unlink(slotPath[k]);
  }
}

int registerTemporary(const std::string& path) {
  static const bool atExit = [] { return std::atexit(removeRegistered) == 0; }();
  if (!atExit || path.size() >= PATH_MAX) return -1;
  const std::lock_guard<std::mutex> lock(slotMutex);
  for (int k = 0; k < kSlots; ++k) {
    if (slotUsed[k] == 0) {
      std::memcpy(slotPath[k], path.c_str(), path.size() + 1);
      slotOwner[k] = getpid();
      slotUsed[k] = 1;
      return k;
    }
  }
  return -1;
}

void release(int slot) {
  if (slot < 0) return;
  const std::lock_guard<std::mutex> lock(slotMutex);
  slotUsed[slot] = 0;
}

// Holds SIGINT and SIGTERM back for its lifetime, so that the handler never sees a rename done
// but not yet recorded.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

extern "C" void onInterrupt(int signal) {
  removeRegistered();
  if (anyCommitted == 0 && interruptMessage != nullptr && *interruptMessage != '\0') {
    const std::size_t n = std::strlen(interruptMessage);
    if (write(STDOUT_FILENO, interruptMessage, n) == static_cast<ssize_t>(n)) {
      (void)!write(STDOUT_FILENO, "\n", 1);
    }
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Best effort: the rename itself is on disk once the folder is.
void syncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

AtomicFile::AtomicFile(const std::string& target) : target_(target) {
  std::error_code ec;
  if (fs::is_symlink(target_, ec)) {
    const fs::path resolved = fs::canonical(target_, ec);
    if (!ec) target_ = resolved.string();
  }
  struct stat existing {};
  const bool exists = stat(target_.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
    direct_ = true;  // a device or pipe: there is nothing a rename could replace
    path_ = target_;
    return;
  }

  const fs::path targetPath(target_);
  const std::string folder =
      targetPath.has_parent_path() ? targetPath.parent_path().string() : std::string(".");
  const std::string name = targetPath.filename().string();
  const std::string extension = targetPath.extension().string();
  // ".mask.png.a1B2c3.png"; a name near the length limit gets a short one instead.
  std::string pattern = "." + name + ".XXXXXX" + extension;
  if (pattern.size() > 255) pattern = ".pollendrift.XXXXXX" + extension;
  std::string templ = folder + "/" + pattern;
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  const int fd = mkstemps(buffer.data(), static_cast<int>(extension.size()));
  if (fd < 0) {
    error_ = "cannot create a file in " + folder + ": " + reason(errno);
    return;
  }
  fchmod(fd, exists ? (existing.st_mode & 07777) : newFileMode());
  close(fd);
  path_ = buffer.data();
  slot_ = registerTemporary(path_);
}

AtomicFile::~AtomicFile() {
  if (!done_ && !direct_ && !path_.empty()) {
    unlink(path_.c_str());
    release(slot_);
  }
}

bool AtomicFile::commit() {
  if (path_.empty()) return false;
  if (direct_) {
    done_ = true;
    return true;
  }
  // Some file systems find a full disk only when the data goes out: that is a failed write too.
  const int fd = open(path_.c_str(), O_RDONLY);
  if (fd < 0 || fsync(fd) != 0) {
    error_ = "cannot write " + target_ + ": " + reason(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  {
    const InterruptsHeld held;
    if (std::rename(path_.c_str(), target_.c_str()) != 0) {
      error_ = "cannot replace " + target_ + ": " + reason(errno);
      return false;
    }
    release(slot_);
    anyCommitted = 1;
  }
  done_ = true;
  const fs::path targetPath(target_);
  syncFolder(targetPath.has_parent_path() ? targetPath.parent_path().string() : ".");
  return true;
}

bool writeFileAtomically(const std::string& target, const std::function<void(std::ostream&)>& write,
                         std::string* error) {
  AtomicFile file(target);
  auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (!file.ok()) return fail(file.error());
  errno = 0;
  std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
  if (out) write(out);
  out.close();
  if (!out) return fail("cannot write " + target + ": " + reason(errno));
  if (!file.commit()) return fail(file.error());
  return true;
}

void removeTemporaryFilesOnInterrupt(const char* message) {
  interruptMessage = message;
  // Only writes from here on count: what the process wrote before it asked for the line (a test
  // process, a forked child) is not a result of the run the line speaks of.
  anyCommitted = 0;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace pollendrift
