// Grouping of the nodes of a distance graph into segments by nearest and near neighbours.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace pollendrift {

/// Segment number (from 1, in increasing node order of first appearance) of every node of the
/// graph `dadjacency`: a 2-D CV_32F sparse matrix whose element (i, j) is the distance from node
/// i to node j, with n = its first dimension nodes. Each node is tied to all its nearest
/// neighbours (distance at most 10000000) and to every neighbour at distance <= `thresh`; the
/// segments are the connected groups of ties. A never-created matrix is a graph without nodes (an
/// empty result). A matrix that is not 2-D CV_32F, or has an index outside 0..n-1, prints one line
/// and returns an empty vector. The matrix is only read.
std::vector<int> presegmentImage(const cv::SparseMat& dadjacency, float thresh);

}  // namespace pollendrift
