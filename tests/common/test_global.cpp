/*
 * Pins down small matrix helpers: the largest element, the mapping between pixel positions and
 * running indexes inside a patch border, and the selection of rows and columns. The matrices are
 * tiny, so each expected value can be checked by hand. Selectors that do not fit the matrix end
 * the process, so those cases run as death tests.
 */
#include <gtest/gtest.h>

#include "common/global.hpp"

namespace pollendrift {
namespace {

// The search starts from -100000, so an empty matrix returns that value, and so does one whose
// elements all lie below it, such as {-200000, -300000}.
TEST(matrixMaxValue, FindsLargestAndFallsBackToStartValue) {
  cv::Mat m = (cv::Mat_<int>(2, 3) << 4, -7, 9, 0, 2, 3);
  EXPECT_EQ(matrixMaxValue<int>(m), 9);
  EXPECT_EQ(matrixMaxValue<int>(cv::Mat()), -100000);
  cv::Mat low = (cv::Mat_<float>(1, 2) << -200000.f, -300000.f);
  EXPECT_EQ(matrixMaxValue<float>(low), -100000.f);
}

TEST(YXLocationToIndex, RoundTripsInsideThePatchBorder) {
  const int height = 7, width = 9, r = 2;
  // With r = 2 the valid rows are 2..4 and the columns 2..6, so the indexes run row by row from 0
  // to 14; (3, 2) is the first pixel of the second row and gets 5.
  long expected = 0;
  for (int y = r; y < height - r; ++y) {
    for (int x = r; x < width - r; ++x, ++expected) {
      long index = -1;
      YXLocationToIndex(index, y, x, height, width, r);
      EXPECT_EQ(index, expected);
      int Y = -1, X = -1;
      indexToYXLocation(Y, X, index, height, width, r);
      EXPECT_EQ(Y, y);
      EXPECT_EQ(X, x);
    }
  }
}

TEST(YXLocationToIndex, SwappedRolesGiveColumnMajorIndex) {
  long index = 0;
  YXLocationToIndex(index, /*X as Y*/ 2, /*Y as X*/ 1, /*width*/ 3, /*height*/ 2, 0);
  EXPECT_EQ(index, 2 * 2 + 1);
}

TEST(subMatrix, KeepsSelectedRowsAndColumnsInOrder) {
  cv::Mat m = (cv::Mat_<float>(3, 4) << 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
  // A selector holds one flag per row or column, and non-zero means keep: 7 and -1 select just as
  // 1 does. Rows 0 and 2 and columns 1 to 3 remain.
  cv::Mat rows = (cv::Mat_<int>(3, 1) << 1, 0, 7);
  cv::Mat cols = (cv::Mat_<int>(4, 1) << 0, -1, 1, 1);
  cv::Mat expected = (cv::Mat_<float>(2, 3) << 2, 3, 4, 10, 11, 12);
  cv::Mat sub = subMatrix<float>(m, rows, cols);
  ASSERT_EQ(sub.type(), CV_32F);
  EXPECT_EQ(cv::norm(sub, expected, cv::NORM_INF), 0.0);

  // Other element types are copied whole.
  cv::Mat bytes(3, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  // The marked corner (2, 3) must move to (1, 2) once row 1 and column 0 are dropped.
  bytes.at<cv::Vec3b>(2, 3) = {7, 8, 9};
  cv::Mat subBytes = subMatrix<float>(bytes, rows, cols);
  ASSERT_EQ(subBytes.type(), CV_8UC3);
  EXPECT_EQ(subBytes.at<cv::Vec3b>(1, 2), cv::Vec3b(7, 8, 9));
  EXPECT_EQ(subBytes.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
}

TEST(subMatrix, NothingSelectedGivesZeroRowsOrColumns) {
  cv::Mat m(3, 4, CV_32F, cv::Scalar(1));
  const cv::Mat noRows = cv::Mat::zeros(3, 1, CV_32S), allRows = cv::Mat::ones(3, 1, CV_32S);
  const cv::Mat noCols = cv::Mat::zeros(4, 1, CV_32S), allCols = cv::Mat::ones(4, 1, CV_32S);
  EXPECT_EQ(subMatrix<float>(m, noRows, allCols).size(), cv::Size(4, 0));
  EXPECT_EQ(subMatrix<float>(m, allRows, noCols).size(), cv::Size(0, 3));
  EXPECT_EQ(subMatrix<float>(m, noRows, noCols).size(), cv::Size(0, 0));
  EXPECT_EQ(subMatrix<float>(m, noRows, noCols).type(), CV_32F);
}

// Called only inside EXPECT_EXIT, whose child process takes the redirection with it when it ends.
void subMatrixWithMessagesOnStderr(const cv::Mat& m, const cv::Mat& rows, const cv::Mat& cols) {
  std::cout.rdbuf(std::cerr.rdbuf());  // let the death test see the message
  subMatrix<float>(m, rows, cols);
}

TEST(subMatrixDeathTest, MismatchedSelectorsEndWithStatusOne) {
  cv::Mat m(3, 4, CV_32F, cv::Scalar(1));
  const cv::Mat three = cv::Mat::ones(3, 1, CV_32S), four = cv::Mat::ones(4, 1, CV_32S);
  // Each case breaks one condition only, so the expected message cannot come from another check.
  EXPECT_EXIT(subMatrixWithMessagesOnStderr(m, four, four), testing::ExitedWithCode(1),
              "Number of elements in prRows doesn't match the height of the matrix");
  EXPECT_EXIT(subMatrixWithMessagesOnStderr(m, three, three), testing::ExitedWithCode(1),
              "Number of elements in prCols doesn't match the width of the matrix");
  EXPECT_EXIT(subMatrixWithMessagesOnStderr(m, cv::Mat::ones(3, 1, CV_8U), four),
              testing::ExitedWithCode(1),
              "subMatrix: prRows and prCols should be CV_32S column vectors");
}

}  // namespace
}  // namespace pollendrift
