// Patch descriptors: every interior pixel of an 8-bit image described by the square patch of
// radius r around it, plus converters between matrices and [row][column][channel] byte arrays.
//
// The interior pixels are (i, j) with r <= i < height - r and r <= j < width - r; there are
// patchDescriptorCount of them, and the descriptor of (i, j) goes to
// answer[(i - r) * (width - 2r) + (j - r)] (YXLocationToIndex), so descriptors run in raster order
// of their centres. The caller allocates `answer` with that many pointers, each to a buffer of the
// variant's length; an image without interior pixels leaves `answer` untouched. Inside a
// descriptor the patch pixels run in raster order. A negative radius or an image that is not
// 8-bit prints one line and leaves `answer` untouched.
#pragma once

#include <opencv2/core.hpp>

namespace pollendrift {

/// Number of interior pixels of a height x width image for radius r (0 when there are none).
long patchDescriptorCount(int height, int width, int patchRadius);

/// Colour patches of a three-channel 8-bit image: 3 (2r+1)^2 bytes, each pixel's bytes in the
/// image's channel order. An image without exactly three channels prints one line and ends the
/// process with status 1.
void makePatches_RGB(unsigned char** answer, const cv::Mat& image, const int patchRadius);

/// As makePatches_RGB, on the image converted from B, G, R to CIE L*u*v* (OpenCV's 8-bit
/// encoding): the L, u and v bytes of each pixel.
void makePatches_XYZ(unsigned char** answer, const cv::Mat& image, const int patchRadius);

/// Grey-level gradient patches: 2 (2r+1)^2 bytes, for each pixel the difference to the row above
/// and then to the column on the left, each as clamp(d + 128, 0, 255) (128 in row 0, resp.
/// column 0). Takes grey (one channel), B, G, R or B, G, R, A images; other channel counts print
/// one line and leave `answer` untouched.
void makePatches_GRADIENT(unsigned char** answer, const cv::Mat& image, const int patchRadius);

/// Histogram of oriented grey-level gradients over the patch: 9 bytes, bins centred on 0, 20, ...,
/// 160 degrees of unsigned gradient orientation (0 = the grey level changes along the row), each
/// pixel voting its central-difference gradient magnitude, split linearly between the two nearest
/// bins; the histogram is L2-normalised, clipped at 0.2, normalised again and scaled to 0..255
/// (all zero for a flat patch). Channel counts as makePatches_GRADIENT.
void makePatches_HOG(unsigned char** answer, const cv::Mat& image, const int patchRadius);

/// OpenCV's SIFT descriptor of an upright keypoint at the patch centre with diameter 2r+1 on the
/// grey image: 128 bytes (SIFT's own 0..255 scaling). It samples a neighbourhood a few times the
/// patch size, cut at the image border. Channel counts as makePatches_GRADIENT.
void makePatches_SIFT(unsigned char** answer, const cv::Mat& image, const int patchRadius);

/// Colour patches weighted towards the centre: 3 (2r+1)^2 bytes, each byte of makePatches_RGB
/// multiplied by exp(-d^2 / (2 r^2)), d the pixel's distance to the centre, and rounded; the
/// centre keeps its bytes. Same channel rule and exit as makePatches_RGB.
void makePatches_RGB_WEIGHTED(unsigned char** answer, const cv::Mat& image, const int patchRadius);

/// Euclidean distance of two byte vectors of `length` bytes (0 when length <= 0).
double myUcharNorm(const unsigned char* first, const unsigned char* second, int length);

/// Copies an 8-bit matrix into the caller's array imageData[row][column][channel] with the channel
/// order reversed (B, G, R becomes R, G, B). A matrix that is not 2-D 8-bit prints one line and
/// copies nothing.
void Mat2uchars(unsigned char*** imageData, cv::Mat inputImage);

/// The inverse of Mat2uchars into the existing 8-bit matrix `inputImage`, whose size and channel
/// count say what is copied; it is neither created nor resized. A matrix that is not 2-D 8-bit
/// prints one line and is left unchanged.
void uchars2Mat(cv::Mat& inputImage, unsigned char*** imageData);

/// answer[i][j][k] = source[i][j][k] for i < height, j < width, k < channels.
void copyUchars(unsigned char*** answer, unsigned char*** source, const int height, const int width,
                const int channels);

}  // namespace pollendrift
