// Views of confusion matrices: a block picture of the row-normalised matrix, and the ground-truth
// regions painted by how well the segmentation matched them.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace pollendrift {

/// Divides every element of each row of `matrix` (single-channel CV_64F) by (row sum + constant),
/// the sum added up in column order in double precision. Works in the pixel buffer that `matrix`
/// shares with the caller, so the caller sees the normalised values. Returns false and changes
/// nothing when the matrix is not single-channel CV_64F.
bool normalizeConfusionRows(cv::Mat matrix, double constant);

/// Block picture of a (normalised) single-channel CV_64F matrix: CV_8U, blockSize * rows high and
/// blockSize * cols wide, the blockSize x blockSize block of element (i, j) holding the low eight
/// bits of round(255 * element). Empty for another type or a blockSize below 1.
cv::Mat confusionBlockPicture(const cv::Mat& matrix, int blockSize);

/// Grey level of every row k of a (normalised) single-channel CV_64F matrix: the low eight bits
/// of 255 * element (k, k), truncated. A row without a diagonal element (more rows than columns)
/// gets 0. Empty for another type.
std::vector<unsigned char> regionConfusionLevels(const cv::Mat& matrix);

/// Region picture: CV_8U of the size of `labelMap` (CV_32S); a pixel of segment s gets
/// levels[s - 1], a pixel whose number lies outside 1..levels.size() is black. Empty when the
/// label map is not single-channel CV_32S.
cv::Mat regionConfusionPicture(const cv::Mat& labelMap, const std::vector<unsigned char>& levels);

/// Prints `matrix` (single-channel CV_64F), normalises its rows in the caller's buffer with the
/// constant 0.0001, prints the normalised rows and shows confusionBlockPicture in the window
/// "Confusion" (normal flags). Another matrix type or a blockSize below 1 prints a message and
/// shows nothing; the type is tested before anything is printed or changed.
void showConfusionMatrix(cv::Mat matrix, int blockSize);

/// Normalises the rows of `matrix` (single-channel CV_64F, one row per ground-truth segment) in
/// the caller's buffer with the constant 0.01, reads the ground truth `segname` with
/// readBSDSegmentation and shows regionConfusionPicture in the window "Region Confusion" (normal
/// flags). Another matrix type or an unreadable ground truth prints a message and shows nothing.
void showSegmentationConfusionMatrix(const std::string& segname, cv::Mat matrix);

}  // namespace pollendrift
