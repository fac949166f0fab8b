// Small matrix templates shared by every folder, and the patch index helpers.
#pragma once

#include <cstring>
#include <iostream>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "common/fatal.hpp"

namespace pollendrift {

/// Largest element of a single-channel 2-D matrix read as T. The scan starts from -100000
/// converted to T, so an empty matrix (or one with every element below that) yields -100000.
template <typename T>
T matrixMaxValue(const cv::Mat& matrix) {
  T best = static_cast<T>(-100000);
  for (int i = 0; i < matrix.rows; ++i) {
    const T* row = matrix.ptr<T>(i);
    for (int j = 0; j < matrix.cols; ++j) {
      if (row[j] > best) best = row[j];
    }
  }
  return best;
}

/// Degree matrix of an affinity: same size and type as `matrix`, zero but for D(i, i), the sum of
/// row i read as T in increasing column order. A multi-channel input, or a non-empty one whose
/// elements are not T, prints a message and ends the process with status 1.
template <typename T>
cv::Mat matrixToD(const cv::Mat& matrix) {
  if (matrix.channels() > 1) {
    fatalError("matrixToD: the matrix should have only one channel!");
  }
  // Reading other elements as T would run past the rows.
  if (!matrix.empty() && matrix.depth() != cv::DataType<T>::depth) {
    fatalError("matrixToD: the matrix elements are not of the summed type");
  }
  cv::Mat answer(matrix.rows, matrix.cols, matrix.type(), cv::Scalar(0));
  for (int i = 0; i < matrix.rows; ++i) {
    const T* row = matrix.ptr<T>(i);
    T sum = static_cast<T>(0);
    for (int j = 0; j < matrix.cols; ++j) sum += row[j];
    if (i < matrix.cols) answer.at<T>(i, i) = sum;
  }
  return answer;
}

/// The rows i with prRows(i) != 0 and the columns j with prCols(j) != 0 of `matrix`, in their
/// order, as a new matrix of its type (zero rows or columns when none is selected). prRows and
/// prCols are CV_32S column vectors (only column 0 is read); a selector whose length does not match
/// the matrix, or that is not CV_32S, prints a message and ends the process with status 1.
template <typename T>
cv::Mat subMatrix(const cv::Mat& matrix, const cv::Mat& prRows, const cv::Mat& prCols) {
  if (prRows.rows != matrix.rows) {
    fatalError("Number of elements in prRows doesn't match the height of the matrix");
  }
  if (prCols.rows != matrix.cols) {
    fatalError("Number of elements in prCols doesn't match the width of the matrix");
  }
  if ((prRows.rows > 0 && prRows.type() != CV_32SC1) ||
      (prCols.rows > 0 && prCols.type() != CV_32SC1)) {
    fatalError("subMatrix: prRows and prCols should be CV_32S column vectors");
  }
  std::vector<int> rows, cols;
  for (int i = 0; i < prRows.rows; ++i) {
    if (prRows.at<int>(i, 0) != 0) rows.push_back(i);
  }
  for (int j = 0; j < prCols.rows; ++j) {
    if (prCols.at<int>(j, 0) != 0) cols.push_back(j);
  }
  const int numR = static_cast<int>(rows.size()), numC = static_cast<int>(cols.size());
  cv::Mat Mrc(numR, numC, matrix.type());
  if (numR == 0 || numC == 0) return Mrc;
  const size_t elemSize = matrix.elemSize();
  for (int r = 0; r < numR; ++r) {
    const uchar* source = matrix.ptr(rows[r]);
    uchar* target = Mrc.ptr(r);
    if (elemSize == sizeof(T)) {
      for (int c = 0; c < numC; ++c) {
        reinterpret_cast<T*>(target)[c] = reinterpret_cast<const T*>(source)[cols[c]];
      }
    } else {
      for (int c = 0; c < numC; ++c) {
        std::memcpy(target + c * elemSize, source + cols[c] * elemSize, elemSize);
      }
    }
  }
  return Mrc;
}

/// Prints a small single-channel matrix of element type T as a numbered table under `name`, one
/// flushed line per row; prints nothing for a multi-channel matrix or one with more than 20
/// columns. A matrix of another element type prints one line instead of being read as T.
template <typename T>
void print(const cv::Mat& matrix, const std::string& name) {
  if (matrix.channels() > 1 || matrix.cols > 20) return;
  if (matrix.depth() != cv::DataType<T>::depth) {
    std::cout << "print: the matrix " << name << " does not hold elements of the printed type"
              << std::endl;
    return;
  }
  std::cout << name << std::endl;
  std::cout << " \t";
  for (int j = 1; j <= matrix.cols; ++j) std::cout << j << "\t";
  std::cout << std::endl;
  std::cout << std::string(150, '-') << std::endl;
  for (int i = 0; i < matrix.rows; ++i) {
    std::cout << i + 1 << "|\t";
    for (int j = 0; j < matrix.cols; ++j) std::cout << matrix.at<T>(i, j) << "\t";
    std::cout << std::endl;
  }
  std::cout << std::endl;
}

/// Index of pixel (Y, X) among the pixels at least patchRadius from the border:
/// (Y - r) * (width - 2r) + (X - r), in int arithmetic. `height` is not used.
void YXLocationToIndex(long& index, int Y, int X, int height, int width, int patchRadius);

/// Inverse of YXLocationToIndex: with w = width - 2r, X = index mod w + r, Y = index div w + r.
void indexToYXLocation(int& Y, int& X, long index, int height, int width, int patchRadius);

}  // namespace pollendrift
