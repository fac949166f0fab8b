// Conversions of weighted graphs held in sparse matrices: distances to similarities, sparse
// graphs to edge lists, and pixel graphs to graphs over the segments of a label map.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "segmentation/segment_graph.hpp"

namespace pollendrift {

/// The stored elements of a CV_32F sparse matrix of any dimension count, each distance d replaced
/// by the similarity exp(-d / sigma) (in double, rounded to float); same sizes and type. A
/// never-created matrix gives a never-created matrix; another element type prints one line and
/// gives a never-created matrix.
cv::SparseMat dadjacency2sadjacency(const cv::SparseMat& adjacency, const double sigma);

/// One edge {w, a, b} per stored element (a, b) of weight w of a 2-D CV_32F sparse matrix, in the
/// matrix's iteration order (so a symmetric graph gives each edge twice); `edgeLength` receives
/// their number. A never-created matrix gives no edges; a matrix that is not 2-D CV_32F prints one
/// line and gives no edges.
std::vector<edge> dadjacency2edges(const cv::SparseMat& adjacency, int& edgeLength);

/// Graph over the segments of the CV_32S label map `segmentation` (m = its largest number): the
/// dense m x m CV_32F matrix whose element (r1-1, r2-1) is 1e-6 plus the sum of the weights of the
/// edges of `adjacency` (a 2-D CV_32F sparse graph over the pixels, pixel (r, c) being node
/// r*cols + c) from a pixel of r1 to a pixel of r2. The diagonal is 0. With `symmetricAnswer`,
/// both directions of a pair take the smaller value. A map without positive numbers prints
/// "adjacency2regionAdjacency: Zero regions!" and returns a 0 x 0 CV_32F matrix; a wrong element
/// type, or an edge touching a pixel outside the map or numbered below 1, prints one line and
/// returns an empty matrix.
cv::Mat sadjacency2regionSadjacency(const cv::SparseMat& adjacency, const cv::Mat& segmentation,
                                    bool symmetricAnswer);

/// As sadjacency2regionSadjacency, but element (r1-1, r2-1) is the sum of the edge weights from r1
/// to r2 divided by (their count + 1e-6), computed in float: 0 for a pair without edges.
cv::Mat sadjacency2regionSadjacency_mean(const cv::SparseMat& adjacency,
                                         const cv::Mat& segmentation, bool symmetricAnswer);

}  // namespace pollendrift
