#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "common/atomic_file.hpp"
#include "support/files_and_commands.hpp"
#include "support/full_disk.hpp"

namespace pollendrift {
namespace {

namespace fs = std::filesystem;
using testing_support::FullDisk;
using testing_support::namesIn;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kNew(4096, 'n');  // more than the full disk lets through

bool writeNew(const std::string& target, std::string* error) {
  return writeFileAtomically(
      target, [](std::ostream& out) { out << kNew; }, error);
}

TEST(writeFileAtomically, ReplacesTheWholeFileAndKeepsItsPermissions) {
  TempDir dir;
  const std::string target = dir.file("mask.png");
  writeFile(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  std::string error = "left over";
  ASSERT_TRUE(writeNew(target, &error)) << error;
  EXPECT_EQ(readFile(target), kNew);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"mask.png"});

  // A new file gets what the umask allows, as if created directly.
  const mode_t mask = umask(022);
  ASSERT_TRUE(writeNew(dir.file("fresh.txt"), nullptr));
  umask(mask);
  ASSERT_EQ(stat(dir.file("fresh.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // Through a symbolic link the file it points to is replaced; the link stays.
  const std::string link = dir.file("link.png");
  fs::create_symlink(target, link);
  ASSERT_TRUE(writeFileAtomically(
      link, [](std::ostream& out) { out << "via link"; }, nullptr));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(target), "via link");
}

TEST(writeFileAtomically, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    bool fullDisk;
    std::function<std::string(const TempDir&)> target;  // prepares the folder, names the target
    std::string error;                                  // the start of the reason
    std::string old;                                    // what the target must still hold
  };
  const Case cases[] = {
      {"full disk", true,
       [](const TempDir& dir) {
         writeFile(dir.file("m.png"), "old mask");
         return dir.file("m.png");
       },
       "cannot write ", "old mask"},
      {"a folder where the file should go: the rename is refused", false,
       [](const TempDir& dir) {
         fs::create_directory(dir.file("m.png"));
         writeFile(dir.file("m.png") + "/inside", "kept");
         return dir.file("m.png");
       },
       "cannot replace ", ""},
      {"no folder for the temporary file", false,
       [](const TempDir& dir) { return dir.file("missing/m.png"); }, "cannot create a file in ",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string target = c.target(dir);
    const std::set<std::string> before = namesIn(dir.path());
    std::string error;
    bool written = false;
    {
      std::optional<FullDisk> full;
      if (c.fullDisk) full.emplace();
      written = writeNew(target, &error);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(namesIn(dir.path()), before) << "a temporary file was left";
    if (!c.old.empty()) {
      EXPECT_EQ(readFile(target), c.old);
    }
  }
  // A device cannot be renamed over; it is written directly, and /dev/full fails that.
  std::string error;
  EXPECT_FALSE(writeNew("/dev/full", &error));
  EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// Runs `body` in a child process whose standard output goes to `out`; returns its wait status.
int inChild(const std::string& out, const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(out.c_str(), "w", stdout) == nullptr) _exit(99);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(removeTemporaryFilesOnInterrupt, AnInterruptedWriteLeavesNothingAndSaysSo) {
  TempDir dir;
  const std::string target = dir.file("mask.png");
  const std::string said = dir.file("said.txt");
  // Interrupted while the file is being written.
  int status = inChild(said, [&] {
    removeTemporaryFilesOnInterrupt("interrupted, nothing written");
    AtomicFile file(target);
    std::ofstream(file.path()) << "half";
    std::raise(SIGTERM);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(readFile(said), "interrupted, nothing written\n");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"said.txt"});

  // Interrupted after the write: the file is there, and nothing claims otherwise.
  status = inChild(said, [&] {
    removeTemporaryFilesOnInterrupt("interrupted, nothing written");
    writeFileAtomically(target, [](std::ostream& out) { out << "whole"; });
    std::raise(SIGINT);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(readFile(said), "");
  EXPECT_EQ(readFile(target), "whole");

  // A process that ends through exit() mid-write removes its temporary file as well.
  fs::remove(target);
  status = inChild(said, [&] {
    AtomicFile file(target);
    std::exit(1);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"said.txt"});
}

}  // namespace
}  // namespace pollendrift
