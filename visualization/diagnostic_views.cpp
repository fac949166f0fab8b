/*
 * Builds pictures of segmentation data and shows them in HighGUI windows. The builders return an
 * empty Mat for input they cannot use, and the showing functions print a message instead of
 * opening a window. Most builders allocate a new picture, but the contour and adjacency drawing
 * writes into the caller's image. The random colours depend on the C library's rand state, which
 * the label map view resets, so the order of calls can change the colours of the forest view.
 * Segment numbers start at 1 while matrix and vector indices start at 0, and pixel pairs are (row,
 * column) while cv::Point takes x first.
 */
#include "visualization/diagnostic_views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/global.hpp"
#include "io/bsds_ground_truth.hpp"
#include "regiongraph/region_adjacency.hpp"
#include "regiongraph/segment_centres.hpp"
#include "segmentation/synthetic_inputs.hpp"
#include "visualization/label_rendering.hpp"
#include "visualization/show_many_images.hpp"

namespace pollendrift {
namespace {

bool isLabelMap(const cv::Mat& segmentation) {
  return !segmentation.empty() && segmentation.type() == CV_32SC1 && segmentation.dims == 2;
}

// Returns true for a bad map, so that a caller can report and leave in one line. The picture
// builders use isLabelMap directly and stay silent.
bool reportBadLabelMap(const cv::Mat& segmentation, const char* functionName) {
  if (isLabelMap(segmentation)) return false;
  std::cout << functionName << ": the label map should be a non-empty single-channel CV_32S matrix"
            << std::endl;
  return true;
}

// Low eight bits of a value truncated to int. A value that an int cannot hold (or not a number)
// has no such bits and becomes 0 instead of undefined behaviour.
unsigned char lowByteOf(double value) {
  const double t = std::trunc(value);
  // -2147483648 itself is turned away as well, which changes nothing because its low byte is 0.
  // NaN fails both comparisons and so also ends at 0.
  if (!(t > -2147483648.0 && t < 2147483648.0)) return 0;
  return static_cast<unsigned char>(static_cast<int>(t));
}

// r % 256 is 0..255 for the non-negative results of rand, so the difference is 1..256; the outer
// modulo brings 256 back to 0. For example, r = 1 gives 255, and r = 256 gives 0.
unsigned char randomColourValue(int r) { return static_cast<unsigned char>((256 - r % 256) % 256); }

bool inside(const std::pair<int, int>& pixel, int rows, int cols) {
  return pixel.first >= 0 && pixel.first < rows && pixel.second >= 0 && pixel.second < cols;
}

}  // namespace

cv::Mat segmentationCanvas(const cv::Mat& photograph, const cv::Mat& groundTruth) {
  return manyImagesCanvas({photograph, myImagesc(groundTruth)});
}

void showSegmentation(const std::string& imname, const std::string& segname) {
  const cv::Mat groundTruth = readBSDSegmentation(segname);
  if (groundTruth.empty()) {
    std::cout << "showSegmentation: no ground truth read from " << segname << std::endl;
    return;
  }
  const cv::Mat coloured = myImagesc(groundTruth);
  const cv::Mat photograph = cv::imread(imname, cv::IMREAD_COLOR);
  // cv::imread returns an empty Mat for a file it cannot read, rather than throwing. Both inputs
  // are checked before the window is created, so a failure leaves no blank window behind.
  if (photograph.empty()) {
    std::cout << "showSegmentation: could not read the image " << imname << std::endl;
    return;
  }
  cv::namedWindow("Segmentation", cv::WINDOW_NORMAL);
  cvShowManyImages("Segmentation", {photograph, coloured});
}

cv::Mat segmentationRandomPicture(const cv::Mat& segmentation) {
  if (!isLabelMap(segmentation)) return cv::Mat();
  const int maxValue = matrixMaxValue<int>(segmentation);

  // Colours are kept only for the numbers that occur, so a map with a few huge segment numbers
  // needs no table up to its maximum; the draws still run over every j so that each number gets
  // the colour its position after srand(0) gives it.
  std::vector<int> present;
  for (int i = 0; i < segmentation.rows; ++i) {
    const int* row = segmentation.ptr<int>(i);
    for (int j = 0; j < segmentation.cols; ++j)
      if (row[j] > 0) present.push_back(row[j]);
  }
  std::sort(present.begin(), present.end());
  // std::unique removes only neighbouring duplicates, hence the sort before it. Labels 5, 2, 5, 0
  // leave present = {2, 5}, as 0 was never collected.
  present.erase(std::unique(present.begin(), present.end()), present.end());

  std::vector<cv::Vec3b> colours(present.size());
  // Resets the generator for the whole process: whatever else uses rand continues from this
  // sequence afterwards.
  std::srand(0);
  size_t next = 0;
  // The running time grows with the largest segment number, not with the number of segments: a
  // single label of 1000000 costs three million draws. With a maximum of 0 or below, nothing is
  // drawn and the picture is black.
  for (long j = 1; j <= maxValue; ++j) {
    // Three separate statements fix the order of the draws. As arguments of one constructor call
    // in parentheses, their order would be unspecified and the colours could differ between
    // compilers.
    const unsigned char red = randomColourValue(std::rand());
    const unsigned char green = randomColourValue(std::rand());
    const unsigned char blue = randomColourValue(std::rand());
    // Both j and present increase, so one cursor is enough. With present = {2, 5}, j = 1 discards
    // its draws, j = 2 fills colours[0] and j = 5 fills colours[1].
    if (next < present.size() && present[next] == j) colours[next++] = cv::Vec3b(blue, green, red);
  }

  cv::Mat im(segmentation.rows, segmentation.cols, CV_8UC3);
  for (int i = 0; i < segmentation.rows; ++i) {
    const int* row = segmentation.ptr<int>(i);
    cv::Vec3b* out = im.ptr<cv::Vec3b>(i);
    for (int j = 0; j < segmentation.cols; ++j) {
      // lower_bound finds the first number not less than the label, so the equality test is
      // needed: label 0 with present = {2, 5} lands on 2, does not match and turns black.
      const auto at = std::lower_bound(present.begin(), present.end(), row[j]);
      out[j] = (at != present.end() && *at == row[j]) ? colours[at - present.begin()]
                                                      : cv::Vec3b(0, 0, 0);
    }
  }
  return im;
}

void showSegmentationRandom(const cv::Mat& segmentation, const std::string& name) {
  if (reportBadLabelMap(segmentation, "showSegmentationRandom")) return;
  cv::imshow(name, segmentationRandomPicture(segmentation));
}

// The number is only compared, never used as an index, so 0, negative and absent numbers are
// allowed; an absent one gives an all-black picture.
cv::Mat particularRegionPicture(const cv::Mat& segmentation, int regionNumber) {
  if (!isLabelMap(segmentation)) return cv::Mat();
  cv::Mat im(segmentation.rows, segmentation.cols, CV_8UC3);
  for (int i = 0; i < segmentation.rows; ++i) {
    const int* row = segmentation.ptr<int>(i);
    cv::Vec3b* out = im.ptr<cv::Vec3b>(i);
    for (int j = 0; j < segmentation.cols; ++j)
      out[j] = row[j] == regionNumber ? cv::Vec3b(255, 255, 255) : cv::Vec3b(0, 0, 0);
  }
  return im;
}

void showParticularRegion(const cv::Mat& segmentation, int regionNumber) {
  if (reportBadLabelMap(segmentation, "showParticularRegion")) return;
  const cv::Mat im = particularRegionPicture(segmentation, regionNumber);
  std::cout << "List of pixels in the region:" << std::endl;
  for (int i = 0; i < segmentation.rows; ++i) {
    const int* row = segmentation.ptr<int>(i);
    for (int j = 0; j < segmentation.cols; ++j)
      if (row[j] == regionNumber) std::cout << i << " " << j << std::endl;
  }
  const std::string name = "region " + std::to_string(regionNumber);
  // Also reseeds rand through segmentationRandomPicture. The title is the one showSegmentation
  // uses, so this picture replaces that view if it is open.
  showSegmentationRandom(segmentation, "Segmentation");
  cv::imshow(name, im);
}

// Only the size of the image matters here; its pixels and type are not looked at. Pixels of one
// component share a root and hence a colour, while two components may get equal colours by chance.
cv::Mat fzsbSegmentationPicture(const cv::Mat& image, universe* u) {
  if (image.empty() || image.dims != 2 || u == nullptr) return cv::Mat();
  const int height = image.rows;
  const int width = image.cols;
  const long pixels = static_cast<long>(height) * width;
  const cv::Mat colours = getRandomImage(height, width);
  cv::Mat picture(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    cv::Vec3b* out = picture.ptr<cv::Vec3b>(y);
    for (int x = 0; x < width; ++x) {
      long index = 0;
      YXLocationToIndex(index, y, x, height, width, 0);
      const int root = u->find(static_cast<int>(index));
      // A forest may hold more elements than the image has pixels, so a root can lie past the last
      // one. This test must come before the lookup in colours, which has an entry for each pixel
      // only.
      if (root < 0 || root >= pixels) {
        out[x] = cv::Vec3b(0, 0, 0);
        continue;
      }
      int Y = 0;
      int X = 0;
      // Turns the root back into a position. In an image 5 columns wide, pixel (1, 2) is element
      // 7; if its root is 3, it takes the colour at (0, 3).
      indexToYXLocation(Y, X, root, height, width, 0);
      out[x] = colours.at<cv::Vec3b>(Y, X);
    }
  }
  return picture;
}

void showFzsbSegmentation(const cv::Mat& image, universe* u, const std::string& name) {
  const cv::Mat picture = fzsbSegmentationPicture(image, u);
  if (picture.empty()) {
    std::cout << "showFzsbSegmentation: needs a non-empty image and a forest" << std::endl;
    return;
  }
  cv::namedWindow(name, cv::WINDOW_NORMAL);
  cv::namedWindow("Image", cv::WINDOW_NORMAL);
  cv::imshow("Image", image);
  cv::imshow(name, picture);
}

cv::Mat contoursPicture(const std::vector<std::pair<int, int>>& contours, int height, int width) {
  if (height < 1 || width < 1) return cv::Mat();
  cv::Mat picture(height, width, CV_8U, cv::Scalar(0));
  // Duplicates simply write 255 again. An empty list leaves a black picture, which is not an empty
  // Mat, so showContours still displays it.
  for (const auto& pixel : contours)
    if (inside(pixel, height, width)) picture.at<unsigned char>(pixel.first, pixel.second) = 255;
  return picture;
}

void showContours(const std::vector<std::pair<int, int>>& contours, int height, int width) {
  const cv::Mat picture = contoursPicture(contours, height, width);
  if (picture.empty()) {
    std::cout << "showContours: nothing to show for a " << height << " x " << width << " picture"
              << std::endl;
    return;
  }
  cv::namedWindow("Contours", cv::WINDOW_NORMAL);
  cv::imshow("Contours", picture);
}

// The by-value header gives write access even when the caller holds a const Mat, because const
// does not extend to the shared pixels. Success means that the image was usable, not that a pixel
// was painted: an empty list returns true too.
bool paintContours(cv::Mat image, const std::vector<std::pair<int, int>>& contours,
                   const cv::Vec3b& colour) {
  if (image.empty() || image.type() != CV_8UC3 || image.dims != 2) return false;
  for (const auto& pixel : contours)
    if (inside(pixel, image.rows, image.cols))
      image.at<cv::Vec3b>(pixel.first, pixel.second) = colour;
  return true;
}

void showContoursOnImage(const cv::Mat& image, const std::vector<std::pair<int, int>>& contours,
                         const std::string& name) {
  // The drawing goes through a header that shares the caller's pixels: the caller keeps it.
  if (!paintContours(image, contours, cv::Vec3b(255, 0, 0))) {
    std::cout << "showContoursOnImage: the image should be a non-empty CV_8UC3 image" << std::endl;
    return;
  }
  cv::namedWindow(name, cv::WINDOW_NORMAL);
  cv::imshow(name, image);
}

void showSpatialOnContours(const cv::Mat& image, const cv::Mat& segmentation,
                           const cv::SparseMat& spatialMatrix) {
  const cv::Mat contourMatrix = getSpatialOnContours(image, segmentation, spatialMatrix);
  if (contourMatrix.empty()) {
    std::cout << "showSpatialOnContours: nothing to show" << std::endl;
    return;
  }
  // Boundary pixels carry 255 times the affinity, truncated, so 0.5 shows as 127. A boundary pixel
  // without a stored affinity is black and looks the same as the inside of a region.
  cv::imshow("ContourMatrix", contourMatrix);
}

cv::Mat nonzeroElementsPicture(const cv::Mat& matrix) {
  if (matrix.empty() || matrix.type() != CV_32FC1 || matrix.dims != 2) return cv::Mat();
  cv::Mat picture(matrix.rows, matrix.cols, CV_8UC3);
  const bool perRowScale = matrix.rows < 20;
  for (int i = 0; i < matrix.rows; ++i) {
    const float* row = matrix.ptr<float>(i);
    cv::Vec3b* out = picture.ptr<cv::Vec3b>(i);
    float maxRowValue = -1;
    // The argument order matters: std::max returns its first argument when the comparison with NaN
    // is false, so a NaN element leaves the running maximum alone. A row of NaNs keeps the start
    // value -1 and is drawn black.
    for (int j = 0; j < matrix.cols; ++j) maxRowValue = std::max(maxRowValue, row[j]);
    for (int j = 0; j < matrix.cols; ++j) {
      unsigned char grey = 0;
      if (!perRowScale) {
        // NaN fails this comparison and becomes black, as it does through lowByteOf in the scaled
        // branch. There, the row 0.2, 0.5 has the maximum 0.5 and gives 102 and 255.
        grey = row[j] > 0 ? 255 : 0;
      } else if (maxRowValue > 0) {
        // A row without a positive maximum has no scale and stays black.
        grey = lowByteOf(std::roundf(row[j] / maxRowValue * 255));
      }
      out[j] = cv::Vec3b(grey, grey, grey);
    }
  }
  return picture;
}

void showNonzeroElementsMatrix(const cv::Mat& matrix) {
  // Repeats the builder's test because matrixMaxValue<float> runs first and needs a matrix of
  // floats.
  if (matrix.empty() || matrix.type() != CV_32FC1 || matrix.dims != 2) {
    std::cout << "showNonzeroElementsMatrix: the matrix should be a non-empty single-channel CV_32F"
                 " matrix"
              << std::endl;
    return;
  }
  const float maxMatrixValue = matrixMaxValue<float>(matrix);
  std::cout << "Max matrix value: " << static_cast<double>(maxMatrixValue) << std::endl;
  cv::namedWindow("Nonzero Elements", cv::WINDOW_NORMAL);
  cv::imshow("Nonzero Elements", nonzeroElementsPicture(matrix));
}

bool drawAdjacencyOnImage(cv::Mat image, const cv::Mat& segmentation,
                          const cv::SparseMat& adjacencyMatrix) {
  // The dimensions are tested first, so the two sizes are compared only for a 2-D matrix; a
  // default-constructed SparseMat has none and is rejected. Both checks come before any drawing,
  // so a failure leaves the caller's image as it was.
  if (adjacencyMatrix.dims() != 2 || adjacencyMatrix.size(0) != adjacencyMatrix.size(1)) {
    std::cout << "showAdjacencyMatrix: Invalid Adjacency Matrix" << std::endl;
    return false;
  }
  if (image.empty() || image.type() != CV_8UC3 || image.dims != 2) {
    std::cout << "showAdjacencyMatrix: the image should be a non-empty CV_8UC3 image" << std::endl;
    return false;
  }
  const std::vector<std::pair<double, double>> segCenters = getSegmentCenters(segmentation);
  // Painted before the lines so that the lines stay visible where they cross a boundary. The
  // result can be ignored, as the image has already passed the same test.
  paintContours(image, getContours(segmentation), cv::Vec3b(255, 0, 0));

  const auto centre = [&segCenters](int index) {
    const std::pair<double, double>& c = segCenters[index];
    // Centres are (row, column) and cv::Point wants (x, y), so the parts swap: a centre of (10.7,
    // 4.2) becomes Point(4, 10).
    return cv::Point(static_cast<int>(c.second), static_cast<int>(c.first));
  };
  const int segments = static_cast<int>(segCenters.size());
  // Only the positions of stored elements count and their values are never read, so the element
  // type does not matter and an explicitly stored 0 still gets a line. If (i1, i2) and (i2, i1)
  // are both stored, the line is drawn twice.
  for (auto it = adjacencyMatrix.begin(); it != adjacencyMatrix.end(); ++it) {
    const int i1 = it.node()->idx[0];
    const int i2 = it.node()->idx[1];
    // Must precede centre(), which indexes segCenters without a check. Index i stands for segment
    // i + 1, so with 4 centres the valid indices are 0..3.
    if (i1 >= segments || i2 >= segments) continue;
    cv::line(image, centre(i1), centre(i2), cv::Scalar(0, 0, 255), 1, cv::LINE_8, 0);
  }
  return true;
}

void showAdjacencyMatrix(const cv::Mat& image, const cv::Mat& segmentation,
                         const cv::SparseMat& adjacencyMatrix) {
  // The drawing goes through a header that shares the caller's pixels: the caller keeps it.
  if (!drawAdjacencyOnImage(image, segmentation, adjacencyMatrix)) return;
  cv::imshow("Adjacency Visualization", image);
}

// height and width are half extents, measured from the centre. The position comes as y before x,
// the reverse of cv::Point.
void drawRectangle(cv::Mat& inputImage, int y, int x, int height, int width,
                   const cv::Scalar& color, int thickness) {
  // Corners doubled with one fractional bit: the same rectangle as the integer corners.
  const int scaler = 2;
  // The last argument of cv::rectangle is the number of fractional bits, so scaler must stay equal
  // to 2 to that power. For x = 10, y = 20, width = 3 and height = 5, the points passed are (14,
  // 50) and (26, 30), meaning pixels (7, 25) and (13, 15).
  cv::rectangle(inputImage, cv::Point((x - width) * scaler, (y + height) * scaler),
                cv::Point((x + width) * scaler, (y - height) * scaler), color, thickness,
                cv::LINE_8, 1);
}

}  // namespace pollendrift
