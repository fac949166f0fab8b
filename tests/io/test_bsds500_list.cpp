/*
 * Checks the lookup of a training image name by its line number in a list file. The function reads
 * that list from the current directory, so the fixture moves the process into a temporary folder
 * and each test writes the list it needs there. The nameOf helper returns the name and hands back
 * the printed text separately, because an index past the end gives both a name and a message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/bsds500_list.hpp"
#include "support/files_and_commands.hpp"
#include "support/shared_data.hpp"

namespace pollendrift {
namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// Runs the tests of this suite in a folder of their own, since the list is looked up in the
// current directory.
class getBSDS500TrainImageName : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old directory must be saved before the move, or TearDown could not return to it.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  // Runs before dir_ is destroyed, so the process is no longer inside the folder when it goes.
  void TearDown() override { std::filesystem::current_path(previous_); }
  void writeList(const std::string& text) { writeFile("BSDS500_train_image_list.txt", text); }

  TempDir dir_;
  std::filesystem::path previous_;
};

std::optional<std::string> nameOf(int index, std::string* out) {
  testing::internal::CaptureStdout();
  // Qualified because the fixture class has the same name and would hide the function here.
  auto name = pollendrift::getBSDS500TrainImageName(index);
  *out = testing::internal::GetCapturedStdout();
  return name;
}

const std::string kOutOfBound =
    "getBSRTrainImageName: Index out of bound, returning the last image name\n";

TEST_F(getBSDS500TrainImageName, ReturnsTheNameOnTheIndexedLine) {
  // The second list lacks the final newline and must still count three lines.
  for (const std::string list : {"12.jpg\n34.jpg\n56.jpg\n", "12.jpg\n34.jpg\n56.jpg"}) {
    writeList(list);
    struct Case {
      int index;
      std::optional<std::string> name;
      std::string message;
    };
    // Indexes start at 1. Past the end the last name comes back with a message; 0 and below give
    // nothing, silently.
    const std::vector<Case> cases = {
        {1, "12", ""},          {3, "56", ""},         {7, "56", kOutOfBound},
        {4, "56", kOutOfBound}, {0, std::nullopt, ""}, {-2, std::nullopt, ""},
    };
    for (const auto& c : cases) {
      std::string out;
      EXPECT_EQ(nameOf(c.index, &out), c.name) << c.index;
      EXPECT_EQ(out, c.message) << c.index;
    }
  }
}

TEST_F(getBSDS500TrainImageName, DotsAndOddLines) {
  const std::string longName(300, 'a');
  // The name is the first non-empty piece between dots: "..hidden.jpg" gives "hidden", while "..."
  // and the blank line give nothing.
  writeList("plain\n...\n..hidden.jpg\na.b.c\n\n" + longName + ".jpg\n");
  std::string out;
  EXPECT_EQ(nameOf(1, &out), "plain");
  EXPECT_EQ(nameOf(2, &out), std::nullopt);
  EXPECT_EQ(nameOf(3, &out), "hidden");
  EXPECT_EQ(nameOf(4, &out), "a");
  EXPECT_EQ(nameOf(5, &out), std::nullopt);
  EXPECT_EQ(nameOf(6, &out), longName);
  EXPECT_EQ(out, "");

  // Each result is its own string; a second call leaves the first alone.
  const auto first = nameOf(1, &out);
  const auto other = nameOf(4, &out);
  EXPECT_EQ(first, "plain");
  EXPECT_EQ(other, "a");
}

TEST_F(getBSDS500TrainImageName, MissingOrEmptyListGivesNothing) {
  std::string out;
  // No list has been written yet, so this is the missing file; the empty one follows.
  EXPECT_EQ(nameOf(1, &out), std::nullopt);
  EXPECT_EQ(out, kOutOfBound);
  writeList("");
  EXPECT_EQ(nameOf(2, &out), std::nullopt);
  EXPECT_EQ(out, kOutOfBound);
}

TEST_F(getBSDS500TrainImageName, ReadsTheRealList) {
  const std::string real = testing_support::sharedData("bsds/BSDS500_train_image_list.txt");
  POLLENDRIFT_SKIP_WITHOUT(real);
  // Copied under the name the function looks for, in the temporary folder.
  std::filesystem::copy_file(real, "BSDS500_train_image_list.txt");
  std::string out;
  EXPECT_EQ(nameOf(1, &out), "100075");
  EXPECT_EQ(nameOf(2, &out), "100080");
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace pollendrift
