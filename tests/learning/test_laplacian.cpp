/*
 * Checks the graph Laplacian against small matrices worked out by hand, and checks that matrixToD
 * prints a message and ends the process with status 1 for a matrix it refuses.
 */
#include <gtest/gtest.h>

#include "common/global.hpp"
#include "learning/laplacian.hpp"

namespace pollendrift {
namespace {

TEST(getLaplacianMatrix, DegreesOnDiagonalNegatedWeightsElsewhere) {
  cv::Mat W = (cv::Mat_<float>(2, 2) << 0.f, 0.5f, 0.5f, 0.f);
  cv::Mat L = getLaplacianMatrix(W);
  cv::Mat expected = (cv::Mat_<float>(2, 2) << 0.5f, -0.5f, -0.5f, 0.5f);
  EXPECT_EQ(cv::norm(L - expected, cv::NORM_INF), 0.0);

  // A self-weight cancels on the diagonal; an isolated node gives a zero row.
  cv::Mat W3 = (cv::Mat_<float>(3, 3) << 0.25f, 1.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f);
  // Row 0 sums to 1.25; taking off the self-weight 0.25 leaves 1.
  cv::Mat L3 = getLaplacianMatrix(W3);
  EXPECT_FLOAT_EQ(L3.at<float>(0, 0), 1.f);
  EXPECT_EQ(cv::countNonZero(L3.row(2)), 0);
  EXPECT_TRUE(getLaplacianMatrix(cv::Mat(0, 0, CV_32F)).empty());
}

// EXPECT_EXIT matches its pattern against standard error. It runs this function in a child
// process, so the parent's std::cout keeps its own buffer.
void matrixToDWithMessagesOnStderr(const cv::Mat& matrix) {
  std::cout.rdbuf(std::cerr.rdbuf());  // let the death test see the message
  matrixToD<float>(matrix);
}

TEST(matrixToDDeathTest, UnreadableInputEndsWithStatusOne) {
  cv::Mat three(2, 2, CV_32FC3, cv::Scalar::all(1));
  EXPECT_EXIT(matrixToDWithMessagesOnStderr(three), testing::ExitedWithCode(1),
              "matrixToD: the matrix should have only one channel!");
  cv::Mat bytes(2, 2, CV_8U, cv::Scalar::all(1));
  EXPECT_EXIT(matrixToDWithMessagesOnStderr(bytes), testing::ExitedWithCode(1),
              "matrixToD: the matrix elements are not of the summed type");
}

}  // namespace
}  // namespace pollendrift
