// Diagnostic windows for intermediate results: label maps in random colours, one region, the
// components of a disjoint-set forest, contours, affinities on the contours, the non-zero pattern
// of a matrix and the region adjacency graph. Each view has a function that builds its picture
// and one that shows it; the showing functions return at once without waiting for a key.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "segmentation/disjoint_set.hpp"

namespace pollendrift {

/// Canvas of showSegmentation: the photograph (CV_8UC3) as the left tile and myImagesc of the
/// ground-truth label map (CV_32S) as the right one, laid out by manyImagesCanvas (700 x 360,
/// CV_8UC3). Empty, after manyImagesCanvas's message, when either input is unusable.
cv::Mat segmentationCanvas(const cv::Mat& photograph, const cv::Mat& groundTruth);

/// Reads the ground truth `segname` with readBSDSegmentation and the photograph `imname` in
/// colour, creates the window "Segmentation" (normal flags) and shows segmentationCanvas in it
/// through cvShowManyImages. A file that cannot be read prints a message and shows nothing.
void showSegmentation(const std::string& imname, const std::string& segname);

/// Label map (single-channel CV_32S) in random colours: CV_8UC3 of its size. Reseeds the C
/// library generator with srand(0) and draws three numbers per segment number j = 1..max, in
/// increasing j: red, green, blue, each (256 - r mod 256) mod 256. A pixel of segment l gets
/// (blue, green, red) of l; numbers 0 or below are black. So the same map always gets the same
/// colours. Empty for an empty map or another type. Leaves rand in its state after 3 * max draws.
cv::Mat segmentationRandomPicture(const cv::Mat& segmentation);

/// Shows segmentationRandomPicture(segmentation) with cv::imshow under `name`. A label map that
/// is empty or not CV_32S prints a message and shows nothing.
void showSegmentationRandom(const cv::Mat& segmentation, const std::string& name);

/// CV_8UC3 of the label map's size (CV_32S): white where the segment number is regionNumber,
/// black elsewhere. Empty for an empty map or another type.
cv::Mat particularRegionPicture(const cv::Mat& segmentation, int regionNumber);

/// Prints "List of pixels in the region:" and then "row column" for every pixel of the region in
/// raster order, shows the map in random colours under "Segmentation" and the region under
/// "region <regionNumber>" (both cv::imshow). A bad label map prints a message and shows nothing.
void showParticularRegion(const cv::Mat& segmentation, int regionNumber);

/// Components of the disjoint-set forest `u` over the image's pixels (pixel (y, x) is element
/// y * cols + x) in random colours: CV_8UC3 of the image's size, every pixel in the colour that
/// getRandomImage(rows, cols) (drawn from rand, not reseeded) has at its root's pixel. Compresses
/// the paths of `u`. A root outside the image gives black. Empty for an empty image or a null
/// forest. The forest must have at least one element per pixel; it cannot tell its own size.
cv::Mat fzsbSegmentationPicture(const cv::Mat& image, universe* u);

/// Creates the windows `name` and "Image" (normal flags), shows `image` in "Image" and
/// fzsbSegmentationPicture in `name`. An empty image or a null forest prints a message and shows
/// nothing.
void showFzsbSegmentation(const cv::Mat& image, universe* u, const std::string& name);

/// CV_8U height x width picture, 255 at the listed (row, column) pixels and 0 elsewhere; pixels
/// outside the picture are passed over. Empty when height or width is below 1.
cv::Mat contoursPicture(const std::vector<std::pair<int, int>>& contours, int height, int width);

/// Shows contoursPicture in the window "Contours" (normal flags); an empty picture prints a
/// message and shows nothing.
void showContours(const std::vector<std::pair<int, int>>& contours, int height, int width);

/// Paints the listed (row, column) pixels of `image` (CV_8UC3) in `colour`, in the pixel buffer
/// that `image` shares with the caller. Pixels outside the image are passed over. Returns false
/// and paints nothing when the image is empty or not CV_8UC3.
bool paintContours(cv::Mat image, const std::vector<std::pair<int, int>>& contours,
                   const cv::Vec3b& colour);

/// Paints the contours blue (255, 0, 0) into the caller's image (CV_8UC3, shared buffer) and shows
/// it in the window `name` (normal flags). Another image type prints a message and shows nothing.
void showContoursOnImage(const cv::Mat& image, const std::vector<std::pair<int, int>>& contours,
                         const std::string& name);

/// Shows getSpatialOnContours(image, segmentation, spatialMatrix) with cv::imshow under
/// "ContourMatrix"; when that picture cannot be built (its function prints why) nothing is shown.
void showSpatialOnContours(const cv::Mat& image, const cv::Mat& segmentation,
                           const cv::SparseMat& spatialMatrix);

/// Picture of a single-channel CV_32F matrix: CV_8UC3 of its size. Below 20 rows each row is scaled
/// to its own maximum (grey roundf(v / rowMax * 255), low eight bits); a row whose maximum is 0 or
/// below is black. From 20 rows on, elements above 0 are white and all others black. Elements that
/// are not numbers are black. Empty for an empty matrix or another type.
cv::Mat nonzeroElementsPicture(const cv::Mat& matrix);

/// Prints "Max matrix value: <largest element>" and shows nonzeroElementsPicture in the window
/// "Nonzero Elements" (normal flags). An empty matrix or another type prints a message instead.
void showNonzeroElementsMatrix(const cv::Mat& matrix);

/// Draws the region adjacency graph into the caller's image (CV_8UC3, shared buffer): the
/// boundary pixels of `segmentation` (getContours) in blue, then for every stored element
/// (i1, i2) of the square `adjacencyMatrix`, in its iteration order, a red 8-connected line
/// between the centres (getSegmentCenters, truncated to int) of segments i1 + 1 and i2 + 1.
/// Elements naming a segment that the label map does not have are passed over. Returns false and
/// draws nothing after printing "showAdjacencyMatrix: Invalid Adjacency Matrix" for a matrix
/// without dimensions or not square, or a message for an image that is not CV_8UC3.
bool drawAdjacencyOnImage(cv::Mat image, const cv::Mat& segmentation,
                          const cv::SparseMat& adjacencyMatrix);

/// drawAdjacencyOnImage, then shows the image with cv::imshow under "Adjacency Visualization";
/// shows nothing when nothing could be drawn.
void showAdjacencyMatrix(const cv::Mat& image, const cv::Mat& segmentation,
                         const cv::SparseMat& adjacencyMatrix);

/// Draws into inputImage the rectangle centred at (x, y) reaching width pixels left and right and
/// height pixels up and down: corners (x - width, y + height) and (x + width, y - height), in
/// `color` with `thickness` (negative fills), 8-connected.
void drawRectangle(cv::Mat& inputImage, int y, int x, int height, int width,
                   const cv::Scalar& color, int thickness);

}  // namespace pollendrift
