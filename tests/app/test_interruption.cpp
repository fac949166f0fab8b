// A run interrupted in the labelling window (Ctrl-C, or SIGTERM from outside) ends as the signal
// would end it, says in one line that no mask was written, and leaves nothing in the folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/x_session.hpp"

namespace pollendrift {
namespace {

namespace fs = std::filesystem;

TEST(pollendrift, AnInterruptedRunSaysNoMaskWasWrittenAndLeavesNothing) {
  testing_x::XvfbServer server(cv::Size(1280, 1024));
  if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot be started here";
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    const fs::path folder =
        fs::temp_directory_path() /
        ("pollendrift-interrupted-" + std::to_string(getpid()) + "-" + std::to_string(signal));
    fs::remove_all(folder);
    fs::create_directories(folder / "out");
    testing_x::ChildProcess program(
        {POLLENDRIFT_EXE, POLLENDRIFT_SOURCE_DIR "/data/coffee.png", (folder / "out/mask.png")},
        server.environment(), (folder / "said.txt").string());
    ASSERT_TRUE(server.waitForWindow("Pollendrift", 30)) << "no window";
    ASSERT_EQ(kill(program.pid(), signal), 0);
    const std::optional<int> status = program.waitFor(30);
    ASSERT_TRUE(status) << "the signal did not end the program";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
    // The controls line comes first once the window is up; the interruption is the last word.
    std::ifstream in(folder / "said.txt");
    const std::string said(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    const std::string last = "pollendrift: interrupted, no mask was written\n";
    ASSERT_GE(said.size(), last.size()) << said;
    EXPECT_EQ(said.substr(said.size() - last.size()), last) << said;
    EXPECT_TRUE(said.size() == last.size() || said[said.size() - last.size() - 1] == '\n') << said;
    EXPECT_TRUE(fs::is_empty(folder / "out"));
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace pollendrift
