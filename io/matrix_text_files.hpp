// Plain-text matrix files: one row per line, values separated by single blanks, no header.
#pragma once

#include <opencv2/core.hpp>
#include <string>

namespace pollendrift {

/// Prints `filename` on standard output, then writes the single-channel 2-D `matrix` to it, one
/// row per line, values separated by one blank and written with six significant digits (%g
/// style), every line ended by a line feed; any existing content is replaced. Elements of a
/// depth other than CV_64F are converted from their own depth. A matrix with more than one
/// channel or more than two dimensions prints a one-line message and writes nothing; a file
/// that cannot be created or written in full prints a one-line message and leaves an existing
/// file as it was (the file is replaced atomically, common/atomic_file.hpp).
void writeMatrixToFile(const std::string& filename, const cv::Mat& matrix);

/// The matrix held by the text file `filename` as CV_64F, one row per line, each value parsed as
/// a single-precision number and widened. Values are separated by runs of blanks; the last line
/// may lack its line feed; lines may be of any length. Returns the empty matrix for a missing or
/// empty file, and, with a one-line message, for lines holding unequal numbers of values or a
/// token that is not a number.
cv::Mat readMatrixFromFile(const std::string& filename);

}  // namespace pollendrift
