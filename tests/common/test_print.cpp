/*
 * Checks the exact text that print writes for a matrix, and which matrices it leaves out silently
 * or with a message.
 */
#include <gtest/gtest.h>

#include "common/global.hpp"

namespace pollendrift {
namespace {

std::string printed(const cv::Mat& matrix, const std::string& name) {
  testing::internal::CaptureStdout();
  print<float>(matrix, name);
  return testing::internal::GetCapturedStdout();
}

TEST(print, NumberedTableWithRuleAndEmptyLine) {
  const cv::Mat m = (cv::Mat_<float>(2, 2) << 1.5f, -2.f, 0.125f, 1.f / 3.f);
  // Rows and columns are numbered from 1, and 1/3 appears with the stream's default six
  // significant digits. A matrix without rows still gets its header and rule.
  EXPECT_EQ(printed(m, "m"), "m\n \t1\t2\t\n" + std::string(150, '-') +
                                 "\n1|\t1.5\t-2\t\n2|\t0.125\t0.333333\t\n\n");
  EXPECT_EQ(printed(cv::Mat(0, 3, CV_32F), "none"),
            "none\n \t1\t2\t3\t\n" + std::string(150, '-') + "\n\n");
}

TEST(print, TwentyColumnsPrintTwentyOneDoNot) {
  const std::string twenty = printed(cv::Mat(2, 20, CV_32F, cv::Scalar(0)), "wide");
  std::string header = " \t";
  for (int j = 1; j <= 20; ++j) header += std::to_string(j) + "\t";
  EXPECT_EQ(twenty.find("wide\n" + header + "\n"), 0u);
  EXPECT_NE(twenty.find("\n2|\t"), std::string::npos);
  EXPECT_EQ(twenty.substr(twenty.size() - 2), "\n\n");
  // One column too many, or two channels per element, gives no output at all, not even the name; a
  // wrong element depth, tested below, gives a message instead.
  EXPECT_EQ(printed(cv::Mat(2, 21, CV_32F, cv::Scalar(0)), "wider"), "");
  EXPECT_EQ(printed(cv::Mat(2, 2, CV_32FC2, cv::Scalar::all(0)), "pairs"), "");
}

TEST(print, OtherElementTypesAreNotReadAsFloats) {
  EXPECT_EQ(printed(cv::Mat(3, 3, CV_8U, cv::Scalar(1)), "bytes"),
            "print: the matrix bytes does not hold elements of the printed type\n");
}

}  // namespace
}  // namespace pollendrift
