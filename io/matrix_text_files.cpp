/*
 * Writes a cv::Mat as lines of text and reads such text back as CV_64F. Output goes to the path an
 * AtomicFile supplies and takes the target's place only at commit(), after the stream has closed
 * without error. Reading collects every row first, so unequal widths are found before the matrix
 * is allocated. Six printed digits and single-precision parsing mean that a round trip may alter
 * values.
 */
#include "io/matrix_text_files.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

#include "common/atomic_file.hpp"

namespace pollendrift {
namespace {

// Splits `line` at blanks (runs of them count once) and parses each token whole as a float.
// Returns false at the first token that is not a number.
bool parseRow(const std::string& line, std::vector<double>& row) {
  std::size_t pos = 0;
  while (true) {
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string::npos) return true;
    // Without a further blank, find gives npos and min cuts it to the line's length: for "1 23" at
    // pos 2, end becomes 4 and the token is "23".
    const std::size_t end = std::min(line.find(' ', pos), line.size());
    const std::string token = line.substr(pos, end - pos);
    char* stop = nullptr;
    const float value = std::strtof(token.c_str(), &stop);
    // Out of float range is still a number: it reads as inf or 0, like a "%f" conversion.
    if (stop != token.c_str() + token.size()) return false;
    row.push_back(static_cast<double>(value));
    pos = end;
  }
}

}  // namespace

void writeMatrixToFile(const std::string& filename, const cv::Mat& matrix) {
  std::cout << filename << std::endl;
  if (matrix.channels() != 1 || matrix.dims > 2) {
    std::cout << "writeMatrixToFile: the matrix should have one channel and two dimensions"
              << std::endl;
    return;
  }
  AtomicFile file(filename);
  std::ofstream out;
  if (file.ok()) out.open(file.path(), std::ios::trunc);
  if (!file.ok() || !out) {
    std::cout << "writeMatrixToFile: cannot create " << filename << std::endl;
    return;
  }
  cv::Mat values;
  matrix.convertTo(values, CV_64F);
  for (int i = 0; i < values.rows; ++i) {
    const double* row = values.ptr<double>(i);
    for (int j = 0; j < values.cols; ++j) {
      out << row[j];
      if (j + 1 < values.cols) out << " ";
    }
    out << "\n";
  }
  // Closing flushes what is still buffered, so a late write error shows in `out` before the test
  // below, which then skips commit().
  out.close();
  if (!out || !file.commit())
    std::cout << "writeMatrixToFile: error writing " << filename << std::endl;
}

cv::Mat readMatrixFromFile(const std::string& filename) {
  std::ifstream infile(filename);
  std::vector<std::vector<double>> tempMat;
  std::string line;
  while (std::getline(infile, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // files written on Windows
    std::vector<double> lineVec;
    if (!parseRow(line, lineVec)) {
      // Only rows already accepted are in tempMat, so its size plus 1 is the 1-based number of the
      // failing line.
      std::cout << "readMatrixFromFile: line " << tempMat.size() + 1 << " of " << filename
                << " holds a token that is not a number" << std::endl;
      return cv::Mat(0, 0, CV_64F);
    }
    // A blank line is kept as a row of zero values: after a first row of 3 it fails the width
    // check, while a file of blank lines alone reaches the width == 0 return.
    tempMat.push_back(std::move(lineVec));
  }
  const int height = static_cast<int>(tempMat.size());
  if (height == 0) return cv::Mat(0, 0, CV_64F);
  const int width = static_cast<int>(tempMat[0].size());
  for (int i = 1; i < height; ++i) {
    if (static_cast<int>(tempMat[i].size()) != width) {
      std::cout << "readMatrixFromFile: line " << i + 1 << " of " << filename << " holds "
                << tempMat[i].size() << " values, the first line " << width << std::endl;
      return cv::Mat(0, 0, CV_64F);
    }
  }
  if (width == 0) return cv::Mat(0, 0, CV_64F);
  cv::Mat answer(height, width, CV_64F);
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) answer.at<double>(i, j) = tempMat[i][j];
  }
  return answer;
}

}  // namespace pollendrift
