#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "common/fatal.hpp"

namespace pollendrift {
namespace {

TEST(fatalErrorDeathTest, PrintsItsLineOnStandardOutputAndEndsWithStatusOne) {
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());  // let the death test see the line
        fatalError("someStep: the input is not of one piece");
      },
      testing::ExitedWithCode(1), "^someStep: the input is not of one piece\n$");
}

}  // namespace
}  // namespace pollendrift
