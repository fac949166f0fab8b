/*
 * Checks the text form of a click list in both directions, and the search for a click beyond the
 * photo's borders. In the lists, button 1 is written as left and 2 as right. Parsing reports
 * through its return value, the click list and a problem text, and the tests look at these
 * together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/clicks.hpp"

namespace pollendrift {
namespace {

TEST(parseClicks, ReadsClicksInFileOrderAroundCommentsAndBlanks) {
  const std::string text =
      "# made by hand\n"
      "10 20 left\n"
      "\n"
      "   \t\n"
      "  3\t4   right   # the table\n"
      "0 0 left\r\n"
      "10 20 right";  // no newline at the end
  std::vector<SeedClick> clicks;
  std::string problem;
  ASSERT_TRUE(parseClicks(text, clicks, problem)) << problem;
  // The point (10, 20) appears with both buttons, and both entries have to survive in their
  // places.
  const std::vector<SeedClick> expected{{{10, 20}, 1}, {{3, 4}, 2}, {{0, 0}, 1}, {{10, 20}, 2}};
  EXPECT_EQ(clicks, expected);

  // Reuses the filled list, so an empty text must also clear what an earlier call left.
  ASSERT_TRUE(parseClicks("", clicks, problem));
  EXPECT_TRUE(clicks.empty());
}

TEST(parseClicks, NamesTheFirstBadLineAndKeepsNothing) {
  struct Case {
    std::string text;
    std::string problemStart;
  };
  // Comment lines count towards the line number, as the row with "# ok" shows. The row with a bad
  // third line has good lines before and after it, and none of them may be kept.
  const std::vector<Case> cases{
      {"1 2 left\n1 2\n", "line 2: expected"},
      {"1 2 left extra\n", "line 1: expected"},
      {"1 2 middle\n", "line 1: the button must be left or right, found \"middle\""},
      {"1 2 LEFT\n", "line 1: the button"},
      {"# ok\n-1 2 left\n", "line 2: x and y"},
      {"1 +2 right\n", "line 1: x and y"},
      {"1.5 2 right\n", "line 1: x and y"},
      {"1e3 2 right\n", "line 1: x and y"},
      {"99999999999 2 left\n", "line 1: x and y"},
      {"1 2 left\n3 4 right\nx y left\n5 6 left\n", "line 3: x and y"},
  };
  for (const Case& c : cases) {
    // Starts with one click in the list, so a parser that left it untouched on failure would be
    // noticed.
    std::vector<SeedClick> clicks{{{1, 1}, 1}};
    std::string problem;
    EXPECT_FALSE(parseClicks(c.text, clicks, problem)) << c.text;
    EXPECT_TRUE(clicks.empty()) << c.text;
    // Searching backwards from position 0 can match only at the start, so this compares a prefix.
    EXPECT_EQ(problem.rfind(c.problemStart, 0), 0U) << c.text << " gave " << problem;
  }
}

TEST(formatClicks, IsReadBackToTheSameList) {
  const std::vector<SeedClick> clicks{{{599, 399}, 1}, {{0, 7}, 2}, {{5, 5}, 1}};
  const std::string text = formatClicks(clicks);
  // The leading newline requires some line before the first click, which the parser must then skip
  // when reading the text back.
  EXPECT_NE(text.find("\n599 399 left\n0 7 right\n5 5 left\n"), std::string::npos) << text;
  std::vector<SeedClick> back;
  std::string problem;
  ASSERT_TRUE(parseClicks(text, back, problem)) << problem;
  EXPECT_EQ(back, clicks);
}

TEST(clickOutside, FindsTheFirstClickBeyondThePhoto) {
  const std::vector<SeedClick> clicks{{{0, 0}, 1}, {{9, 4}, 2}, {{10, 0}, 1}, {{0, 5}, 1}};
  // Width 10 and height 5 make (9, 4) the last pixel inside. Both later clicks are outside, and
  // comparing addresses shows that the result points to the first of them in the given list.
  EXPECT_EQ(clickOutside(clicks, cv::Size(10, 5)), &clicks[2]);
  EXPECT_EQ(clickOutside(clicks, cv::Size(11, 6)), nullptr);
  EXPECT_EQ(clickOutside({}, cv::Size(0, 0)), nullptr);
}

}  // namespace
}  // namespace pollendrift
