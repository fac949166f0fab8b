/*
 * Checks the confusion views in three steps: normalising a matrix by rows, turning it into grey
 * levels or pictures, and showing those in HighGUI windows. The expected pixels follow from small
 * matrices worked out by hand. Normalising writes into the caller's matrix, so a test that goes on
 * to read the matrix sees the divided values. Windows outlive the call that opened them, so tests
 * that open one close it again, and later tests can take a negative windowAutosize as proof that
 * nothing was shown.
 */
#include <gtest/gtest.h>

#include <opencv2/highgui.hpp>

#include "view_test_support.hpp"
#include "visualization/confusion_views.hpp"

namespace pollendrift {
namespace {

// Both rows sum to 10, so every element shares the divisor 10.0001 once normalised. Each call
// builds a new matrix, which keeps the in-place division of one test out of the next.
cv::Mat nineOneZeroTen() { return (cv::Mat_<double>(2, 2) << 9, 1, 0, 10); }

TEST(normalizeConfusionRows, DividesEachRowBySumPlusConstantInTheCallersBuffer) {
  // Three rows by two columns: the matrix need not be square. The constant in the divisor turns
  // the third row into 0 / 0.0001 = 0, where a plain 0 / 0 would give NaN.
  cv::Mat matrix = (cv::Mat_<double>(3, 2) << 9, 1, 0, 10, 0, 0);
  ASSERT_TRUE(normalizeConfusionRows(matrix, 0.0001));
  EXPECT_DOUBLE_EQ(matrix.at<double>(0, 0), 9 / (10 + 0.0001));
  EXPECT_DOUBLE_EQ(matrix.at<double>(0, 1), 1 / (10 + 0.0001));
  EXPECT_DOUBLE_EQ(matrix.at<double>(1, 0), 0.0);
  EXPECT_DOUBLE_EQ(matrix.at<double>(1, 1), 10 / (10 + 0.0001));
  // An all-zero row stays zero.
  EXPECT_DOUBLE_EQ(matrix.at<double>(2, 0), 0.0);
  EXPECT_DOUBLE_EQ(matrix.at<double>(2, 1), 0.0);
}

TEST(normalizeConfusionRows, RefusesAnotherElementType) {
  cv::Mat matrix = (cv::Mat_<float>(1, 2) << 3, 1);
  EXPECT_FALSE(normalizeConfusionRows(matrix, 0.01));
  // The refusal has to come before any write: the caller's element is still 3.
  EXPECT_EQ(matrix.at<float>(0, 0), 3.f);
}

TEST(confusionBlockPicture, WorkedExampleGreyLevelsInBlocks) {
  cv::Mat matrix = nineOneZeroTen();
  normalizeConfusionRows(matrix, 0.0001);
  const cv::Mat picture = confusionBlockPicture(matrix, 3);
  ASSERT_EQ(picture.type(), CV_8U);
  ASSERT_EQ(picture.size(), cv::Size(6, 6));
  // Levels are rounded: 0.899991 * 255 = 229.498 gives 229, 0.099999 * 255 = 25.4997 gives 25, and
  // 0.99999 * 255 = 254.997 gives 255.
  const unsigned char expected[2][2] = {{229, 25}, {0, 255}};
  // Dividing by the block size leads back to the matrix element: pixel (4, 2) lies in the block of
  // row 1, column 0.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(picture.at<unsigned char>(y, x), expected[y / 3][x / 3]) << y << "," << x;
}

TEST(confusionBlockPicture, BlockSizeOneIsTheMatrixSizeAndBadBlockSizesGiveNothing) {
  const cv::Mat matrix = (cv::Mat_<double>(2, 3) << 0.5, 0.25, 1.0, 0.002, 0.0, -0.5);
  const cv::Mat picture = confusionBlockPicture(matrix, 1);
  ASSERT_EQ(picture.size(), cv::Size(3, 2));
  // round(127.5) = 128, round(63.75) = 64, 0.51 -> 1, -127.5 -> -128 -> low byte 128.
  const cv::Mat expected = (cv::Mat_<unsigned char>(2, 3) << 128, 64, 255, 1, 0, 128);
  EXPECT_EQ(cv::norm(picture, expected, cv::NORM_INF), 0.0);
  EXPECT_TRUE(confusionBlockPicture(matrix, 0).empty());
  EXPECT_TRUE(confusionBlockPicture(matrix, -2).empty());
  EXPECT_TRUE(confusionBlockPicture(cv::Mat(2, 2, CV_32F, cv::Scalar(1)), 1).empty());
}

TEST(regionConfusionLevels, DiagonalTimes255Truncated) {
  // With 0.01 added to the row sums, the diagonal becomes 1 / 1.01, 100 / 100.01 and 0. Times 255
  // that is 252.48, 254.97 and 0; truncation makes the second 254, where the rounding of the block
  // picture would give 255.
  cv::Mat matrix = (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 100, 0, 0, 0, 0);
  normalizeConfusionRows(matrix, 0.01);
  EXPECT_EQ(regionConfusionLevels(matrix), (std::vector<unsigned char>{252, 254, 0}));
}

TEST(regionConfusionLevels, RowsWithoutADiagonalAreBlack) {
  // Only row 0 has a diagonal element in a single column. Rows 1 and 2 must yield 0 rather than
  // read past the row's end.
  const cv::Mat matrix = (cv::Mat_<double>(3, 1) << 1.0, 1.0, 1.0);
  EXPECT_EQ(regionConfusionLevels(matrix), (std::vector<unsigned char>{255, 0, 0}));
  EXPECT_TRUE(regionConfusionLevels(cv::Mat(2, 2, CV_32S, cv::Scalar(1))).empty());
}

TEST(regionConfusionPicture, PaintsEachRegionWithItsLevelAndUnknownNumbersBlack) {
  // Region k takes level k - 1 of the list. Number 3 has no entry in a list of two, and 0 and -4
  // number no region, so all three come out black.
  const cv::Mat labels = (cv::Mat_<int>(2, 3) << 1, 2, 3, 0, -4, 2);
  const cv::Mat picture = regionConfusionPicture(labels, {252, 254});
  ASSERT_EQ(picture.type(), CV_8U);
  const cv::Mat expected = (cv::Mat_<unsigned char>(2, 3) << 252, 254, 0, 0, 0, 254);
  EXPECT_EQ(cv::norm(picture, expected, cv::NORM_INF), 0.0);
  EXPECT_TRUE(regionConfusionPicture(cv::Mat(2, 2, CV_8U), {1}).empty());
  EXPECT_TRUE(regionConfusionPicture(cv::Mat(), {1}).empty());
}

TEST(showConfusionMatrix, PrintsBothMatricesNormalisesInPlaceAndShows) {
  cv::Mat matrix = nineOneZeroTen();
  testing::internal::CaptureStdout();
  showConfusionMatrix(matrix, 10);
  const std::string out = testing::internal::GetCapturedStdout();
  // The first block is printed before the division and the second after it, with the six
  // significant digits a stream uses by default.
  EXPECT_EQ(out, "9 1 \n0 10 \n\n" + std::string(56, '*') + "\n\n0.899991 0.099999 \n0 0.99999 \n");
  EXPECT_DOUBLE_EQ(matrix.at<double>(1, 1), 10 / (10 + 0.0001));
  EXPECT_EQ(windowAutosize("Confusion"), 0.0);
  cv::destroyAllWindows();
}

TEST(showConfusionMatrix, BadInputPrintsAMessageAndShowsNothing) {
  cv::Mat floats(2, 2, CV_32F, cv::Scalar(1));
  testing::internal::CaptureStdout();
  showConfusionMatrix(floats, 4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "showConfusionMatrix: the matrix should be single-channel CV_64F\n");
  EXPECT_EQ(floats.at<float>(0, 0), 1.f);

  cv::Mat matrix = nineOneZeroTen();
  testing::internal::CaptureStdout();
  showConfusionMatrix(matrix, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  // A search, not an exact match, so that other output may surround the message.
  EXPECT_NE(out.find("showConfusionMatrix: nothing to show for a 2 x 2 matrix with block size 0\n"),
            std::string::npos);
  EXPECT_LT(windowAutosize("Confusion"), 0.0);
}

TEST(showSegmentationConfusionMatrix, NormalisesInPlaceAndShowsTheRegions) {
  const cv::Mat labels = (cv::Mat_<int>(2, 3) << 1, 2, 3, 0, 7, 2);
  GroundTruthFile file(labels);
  // Makes sure the file reads back as `labels`, since the expected picture below is built from
  // `labels` and not from the file.
  ASSERT_EQ(cv::norm(readBSDSegmentation(file.path()), labels, cv::NORM_INF), 0.0);
  cv::Mat matrix = (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 100, 0, 1, 1, 2);
  showSegmentationConfusionMatrix(file.path(), matrix);
  EXPECT_EQ(windowAutosize("Region Confusion"), 0.0);
  EXPECT_DOUBLE_EQ(matrix.at<double>(0, 0), 1 / 1.01);
  EXPECT_DOUBLE_EQ(matrix.at<double>(2, 2), 2 / 4.01);
  // What the window shows, from the same pieces.
  const cv::Mat expected = (cv::Mat_<unsigned char>(2, 3) << 252, 254, 127, 0, 0, 254);
  // Region 3 has 2 / 4.01 * 255 = 127.2, hence 127. Number 7 lies beyond the three levels and is
  // black like 0.
  EXPECT_EQ(cv::norm(regionConfusionPicture(labels, regionConfusionLevels(matrix)), expected,
                     cv::NORM_INF),
            0.0);
  cv::destroyAllWindows();
}

TEST(showSegmentationConfusionMatrix, UnreadableGroundTruthOrBadMatrixShowsNothing) {
  cv::Mat matrix = (cv::Mat_<double>(1, 1) << 4);
  const std::string missing = testing::TempDir() + "pollendrift_no_such_ground_truth.mat";
  testing::internal::CaptureStdout();
  showSegmentationConfusionMatrix(missing, matrix);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("showSegmentationConfusionMatrix: no ground truth read from " + missing),
            std::string::npos);
  EXPECT_LT(windowAutosize("Region Confusion"), 0.0);

  cv::Mat floats(2, 2, CV_32F, cv::Scalar(1));
  testing::internal::CaptureStdout();
  // Both arguments are bad here. The exact output shows that the matrix type is checked before the
  // file is read.
  showSegmentationConfusionMatrix(missing, floats);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "showSegmentationConfusionMatrix: the matrix should be single-channel CV_64F\n");
  EXPECT_EQ(floats.at<float>(0, 0), 1.f);
}

}  // namespace
}  // namespace pollendrift
