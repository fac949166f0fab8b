// Where the segments of a label map meet: boundary pixels and the region adjacency matrix.
#pragma once

#include <opencv2/core.hpp>
#include <utility>
#include <vector>

namespace pollendrift {

/// (row, column) pixels, `first` the row and `second` the column, in raster order.
using PixelList = std::vector<std::pair<int, int>>;

/// Boundary pixels of a CV_32S label map (any numbers): every interior pixel (rows 1..rows-2,
/// columns 1..cols-2) with an 8-neighbour of another number, in raster order. Maps with fewer than
/// three rows or columns give an empty list; a map that is not single-channel CV_32S prints a
/// message and gives an empty list.
PixelList getContours(const cv::Mat& segmentation);

/// Interior pixels of segment `rg1` whose 3 x 3 block (centre included) holds `rg2`, in raster
/// order; with rg1 == rg2 that is every interior pixel of rg1. A map that is not single-channel
/// CV_32S prints a message and gives an empty list.
PixelList getContourBetweenTwoRegions(const cv::Mat& segmentation, int rg1, int rg2);

/// Region adjacency matrix of a CV_32S label map numbered 1..m (m its largest number): an m x m
/// CV_32S cv::SparseMat storing, for every pair of distinct segments a, b that touch, both
/// (a-1, b-1) and (b-1, a-1) with the number of contacts between them. Each pixel outside the last
/// row and column counts one contact with the first of its right, lower and lower-right neighbours
/// whose number differs; no diagonal element is stored. A map that is not single-channel CV_32S,
/// has no pixels or holds a number below 1 prints a message and gives an empty cv::SparseMat.
cv::SparseMat getWeightedAdjacencyMatrix(const cv::Mat& segmentation);

}  // namespace pollendrift
