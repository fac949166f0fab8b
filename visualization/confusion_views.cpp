/*
 * Turns matrices of doubles into grey pictures and puts them into HighGUI windows. Both show
 * functions take the same path: check the type, normalise the rows, map elements of about 0..1 to
 * grey levels, then display. One paints a block per element; the other takes only the diagonal and
 * spreads it over a label map read from disk. Normalising overwrites the caller's data, so a
 * second call on the same matrix starts from values that are already normalised. Neither function
 * runs the GUI event loop, so the caller has to, for instance with cv::waitKey, before the windows
 * are painted.
 */
#include "visualization/confusion_views.hpp"

#include <cmath>
#include <iostream>
#include <opencv2/highgui.hpp>

#include "io/bsds_ground_truth.hpp"

namespace pollendrift {
namespace {

// The functions below read through double pointers and two indices, which is valid only under this
// test. A default-constructed Mat fails on its type, but a CV_64F matrix with 0 rows passes, so
// later steps must cope with having no elements.
bool isConfusionMatrix(const cv::Mat& matrix) {
  return matrix.type() == CV_64FC1 && matrix.dims == 2;
}

// Low eight bits of a value truncated to int. A value that an int cannot hold (or not a number)
// has no such bits and becomes 0 instead of undefined behaviour.
unsigned char lowByteOf(double value) {
  const double t = std::trunc(value);
  // The negated form also catches NaN, for which both comparisons are false. 300.0 gives 44 and
  // -1.0 gives 255.
  if (!(t > -2147483648.0 && t < 2147483648.0)) return 0;
  return static_cast<unsigned char>(static_cast<int>(t));
}

void printRows(const cv::Mat& matrix) {
  for (int i = 0; i < matrix.rows; ++i) {
    const double* row = matrix.ptr<double>(i);
    for (int j = 0; j < matrix.cols; ++j) std::cout << row[j] << " ";
    std::cout << std::endl;
  }
}

}  // namespace

bool normalizeConfusionRows(cv::Mat matrix, double constant) {
  if (!isConfusionMatrix(matrix)) return false;
  for (int i = 0; i < matrix.rows; ++i) {
    double* row = matrix.ptr<double>(i);
    double sum = 0.0;
    for (int j = 0; j < matrix.cols; ++j) sum += row[j];
    // The sum must be complete before this loop, which overwrites its terms. A positive constant
    // keeps an all-zero row at 0 instead of 0/0; with 0.0001, the row 3, 1 becomes about 0.74998,
    // 0.24999.
    for (int j = 0; j < matrix.cols; ++j) row[j] /= (sum + constant);
  }
  return true;
}

cv::Mat confusionBlockPicture(const cv::Mat& matrix, int blockSize) {
  if (!isConfusionMatrix(matrix) || blockSize < 1) return cv::Mat();
  cv::Mat newMatrix(blockSize * matrix.rows, blockSize * matrix.cols, CV_8U);
  for (int i = 0; i < matrix.rows; ++i) {
    for (int j = 0; j < matrix.cols; ++j) {
      // Rounds, where regionConfusionLevels truncates: an element of 0.5 gives 128 here and 127
      // there.
      const unsigned char grey = lowByteOf(std::round(255.0 * matrix.at<double>(i, j)));
      // Rect takes x before y, hence the column first. With blockSize 10, element (1, 2) fills x
      // 20..29 and y 10..19. The blocks tile the whole picture, so its uninitialised buffer needs
      // no clearing.
      newMatrix(cv::Rect(j * blockSize, i * blockSize, blockSize, blockSize)).setTo(grey);
    }
  }
  return newMatrix;
}

std::vector<unsigned char> regionConfusionLevels(const cv::Mat& matrix) {
  if (!isConfusionMatrix(matrix)) return {};
  std::vector<unsigned char> confusions(matrix.rows, 0);
  // Only rows that have a diagonal element: with fewer columns than rows the rest stay black.
  for (int k = 0; k < matrix.rows && k < matrix.cols; ++k) {
    confusions[k] = lowByteOf(matrix.at<double>(k, k) * 255.0);
  }
  return confusions;
}

cv::Mat regionConfusionPicture(const cv::Mat& labelMap, const std::vector<unsigned char>& levels) {
  if (labelMap.type() != CV_32SC1 || labelMap.dims != 2) return cv::Mat();
  const long count = static_cast<long>(levels.size());
  cv::Mat picture(labelMap.rows, labelMap.cols, CV_8U);
  for (int i = 0; i < labelMap.rows; ++i) {
    const int* labels = labelMap.ptr<int>(i);
    unsigned char* out = picture.ptr<unsigned char>(i);
    for (int j = 0; j < labelMap.cols; ++j) {
      const long s = labels[j];
      out[j] = (s >= 1 && s <= count) ? levels[s - 1] : 0;
    }
  }
  return picture;
}

// By value: a header that shares the caller's matrix, whose rows are normalised in place.
void showConfusionMatrix(cv::Mat matrix,  // NOLINT(performance-unnecessary-value-param)
                         int blockSize) {
  if (!isConfusionMatrix(matrix)) {
    std::cout << "showConfusionMatrix: the matrix should be single-channel CV_64F" << std::endl;
    return;
  }
  printRows(matrix);
  std::cout << std::endl << std::string(56, '*') << std::endl << std::endl;
  normalizeConfusionRows(matrix, 0.0001);
  printRows(matrix);

  const cv::Mat newMatrix = confusionBlockPicture(matrix, blockSize);
  if (newMatrix.empty()) {
    std::cout << "showConfusionMatrix: nothing to show for a " << matrix.rows << " x "
              << matrix.cols << " matrix with block size " << blockSize << std::endl;
    return;
  }
  cv::namedWindow("Confusion", cv::WINDOW_NORMAL);
  cv::imshow("Confusion", newMatrix);
}

// By value: a header that shares the caller's matrix, whose rows are normalised in place.
void showSegmentationConfusionMatrix(
    const std::string& segname,
    cv::Mat matrix) {  // NOLINT(performance-unnecessary-value-param)
  if (!isConfusionMatrix(matrix)) {
    std::cout << "showSegmentationConfusionMatrix: the matrix should be single-channel CV_64F"
              << std::endl;
    return;
  }
  // Runs before the file is read, so the caller's matrix is changed even when no ground truth is
  // found. A row holding a single 1 on the diagonal becomes 1 / 1.01, which gives level 252.
  normalizeConfusionRows(matrix, 0.01);
  std::vector<unsigned char> confusions = regionConfusionLevels(matrix);
  const cv::Mat groundTruth = readBSDSegmentation(segname);
  if (groundTruth.empty()) {
    std::cout << "showSegmentationConfusionMatrix: no ground truth read from " << segname
              << std::endl;
    return;
  }
  const cv::Mat picture = regionConfusionPicture(groundTruth, confusions);
  confusions.clear();
  cv::namedWindow("Region Confusion", cv::WINDOW_NORMAL);
  cv::imshow("Region Confusion", picture);
}

}  // namespace pollendrift
