// MAT-file export of a matrix and import of BSDS ground-truth segmentations.
#pragma once

#include <opencv2/core.hpp>
#include <string>

namespace pollendrift {

/// Creates (or truncates) the MAT version 5 file `fileName` holding `matrix` as one real double
/// variable `variableName` of the matrix's rows and columns. `matrix` is single-channel and
/// two-dimensional; CV_32F elements are widened to double, other depths are converted from their
/// own depth. Prints "Creating MAT file..." and "Done" on standard output. Every failure
/// (file not created, more than one channel, not two-dimensional, array not created, variable
/// not written, e.g. for an invalid variable name, file not closed) prints a one-line message
/// beginning "writeMatrix: " and ends the process with status 1.
void writeMatrixToMatFile(const cv::Mat& matrix, const std::string& variableName,
                          const std::string& fileName);

/// The ground-truth label map of the MAT file `file`: a CV_32S matrix of the first two
/// dimensions of the first top-level variable named exactly "Segmentation" or "labels" (its
/// first page if it has more dimensions), holding the stored numbers unchanged (floating-point
/// ones truncated toward zero). Any real numeric or logical class is converted from that class.
/// Without such a variable, a top-level cell "groundTruth" of structs (the BSDS500 layout) gives
/// the "Segmentation" field of its first element. Returns the empty matrix on failure: a file
/// that cannot be opened or read (with the messages "Error opening file <file>", "Error reading
/// directory of file <file>", ...), a variable that is not real numeric (char, cell, struct,
/// complex, sparse) or holds a value that is not an int (NaN, out of range), each with a
/// one-line message beginning "readBSDSegmentation: ", and a file without any of these
/// variables (no message).
cv::Mat readBSDSegmentation(const std::string& file);

}  // namespace pollendrift
