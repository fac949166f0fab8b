/*
 * Turns 8-bit images into byte descriptors, one per interior pixel, and copies bytes between
 * matrices and nested pointer arrays. The patch makers check the image first, then derive
 * per-pixel data such as Luv bytes, differences or gradient magnitudes for the whole image, and
 * last walk the interior with forEachPatch. That walk fixes the order of the descriptors, so
 * patchDescriptorCount must stay in step with its loop bounds. No state outlives a call, and the
 * output memory belongs to the caller.
 */
#include "features/patches.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "common/fatal.hpp"

namespace pollendrift {

namespace {

// Nine bins over 180 degrees are 20 degrees wide; this is also the byte length of a HOG
// descriptor.
const int hogBins = 9;
const int siftLength = 128;

// Callers run this before isDescribable, so a wrong channel count ends the process before the
// radius or depth is looked at.
void requireThreeChannels(const cv::Mat& image) {
  if (image.channels() != 3) {
    fatalError(
        "The image should have RGB channels in order to be able to transform it into CIE XYZ "
        "space");
  }
}

// Channel counts are left to the callers. False means that the caller must return without writing
// to answer.
bool isDescribable(const cv::Mat& image, int patchRadius, const char* caller) {
  if (patchRadius < 0) {
    std::cout << caller << ": the patch radius should not be negative" << std::endl;
    return false;
  }
  // Tested before the dimensions, because a default-constructed matrix has dims 0 and would
  // otherwise print a message.
  if (image.empty()) return false;  // no interior pixels
  if (image.dims != 2 || image.depth() != CV_8U) {
    std::cout << caller << ": the image should be a 2-D 8-bit matrix" << std::endl;
    return false;
  }
  return true;
}

// Grey levels of a grey, B, G, R or B, G, R, A image, or nothing for other channel counts.
bool toGrey(const cv::Mat& image, cv::Mat& grey, const char* caller) {
  switch (image.channels()) {
    case 1:
      // Shares the caller's pixels instead of copying them, so grey must only be read.
      grey = image;
      return true;
    case 3:
      cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
      return true;
    case 4:
      cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
      return true;
    default:
      std::cout << caller << ": the image should have 1, 3 or 4 channels" << std::endl;
      return false;
  }
}

// Calls describe(descriptor, i, j) for every interior pixel (i, j) in raster order, with the
// descriptor buffer that belongs to it.
template <typename Describe>
void forEachPatch(unsigned char** answer, const cv::Mat& image, int r, Describe describe) {
  // Advances once per interior pixel, which makes the n-th call use answer[n]. An image narrower
  // or lower than 2r+1 gives no calls.
  long count = 0;
  for (int i = r; i < image.rows - r; ++i) {
    for (int j = r; j < image.cols - r; ++j) describe(answer[count++], i, j);
  }
}

// Raw patches of an 8-bit image: all channel bytes of each patch pixel, row after row.
void copyPatches(unsigned char** answer, const cv::Mat& bytes, int r) {
  // With r = 1 and three channels a patch row is 9 bytes and the descriptor 27. Patch rows are
  // copied one by one because they are not adjacent in the image.
  const size_t rowBytes = static_cast<size_t>(bytes.channels()) * (2 * r + 1);
  forEachPatch(answer, bytes, r, [&](unsigned char* descriptor, int i, int j) {
    for (int ii = i - r; ii <= i + r; ++ii, descriptor += rowBytes) {
      std::memcpy(descriptor, bytes.ptr<uchar>(ii) + static_cast<size_t>(j - r) * bytes.channels(),
                  rowBytes);
    }
  });
}

// Shifts a difference so that 0 becomes 128, and clamps the rest: -200 gives 0 and 200 gives 255.
uchar signedDifferenceByte(int d) { return cv::saturate_cast<uchar>(d + 128); }

// Clears the bins itself, so one buffer can serve all patches. Magnitude and angle, in degrees,
// must cover the whole patch around (i, j).
void orientationHistogram(const cv::Mat& magnitude, const cv::Mat& angle, int i, int j, int r,
                          float* histogram) {
  std::fill(histogram, histogram + hogBins, 0.f);
  for (int ii = i - r; ii <= i + r; ++ii) {
    for (int jj = j - r; jj <= j + r; ++jj) {
      // Folds opposite directions together: 190 degrees becomes 10, position 0.5, and votes half
      // into bin 0 and half into bin 1.
      const float unsignedAngle = std::fmod(angle.at<float>(ii, jj), 180.f);
      const float position = unsignedAngle / (180.f / hogBins);
      const int lower = static_cast<int>(position) % hogBins;
      const float share = position - std::floor(position);
      histogram[lower] += magnitude.at<float>(ii, jj) * (1.f - share);
      // The modulo closes the circle: 170 degrees has position 8.5 and is shared between bins 8
      // and 0.
      histogram[(lower + 1) % hogBins] += magnitude.at<float>(ii, jj) * share;
    }
  }
}

// Dalal-Triggs block normalisation (L2, clip at 0.2, L2 again) into bytes.
void histogramToBytes(float* histogram, unsigned char* descriptor) {
  // Overwrites the histogram in place. Two equal bins alone become 0.707 each, are clipped to 0.2,
  // return to 0.707 in the second pass and end as byte 180.
  for (int pass = 0; pass < 2; ++pass) {
    double norm = 0;
    for (int b = 0; b < hogBins; ++b) norm += static_cast<double>(histogram[b]) * histogram[b];
    norm = std::sqrt(norm);
    for (int b = 0; b < hogBins; ++b) {
      // A flat patch has norm 0; the test keeps the division from producing NaN.
      histogram[b] = norm > 0 ? static_cast<float>(histogram[b] / norm) : 0.f;
      if (pass == 0 && histogram[b] > 0.2f) histogram[b] = 0.2f;
    }
  }
  for (int b = 0; b < hogBins; ++b) descriptor[b] = cv::saturate_cast<uchar>(255.f * histogram[b]);
}

}  // namespace

// A 5 x 4 image with radius 1 has 3 * 2 = 6 interior pixels.
long patchDescriptorCount(int height, int width, int patchRadius) {
  const long interiorRows = static_cast<long>(height) - 2L * patchRadius;
  const long interiorCols = static_cast<long>(width) - 2L * patchRadius;
  // Both factors are tested before multiplying, since two negative ones would give a positive
  // count: 1 x 1 with radius 2 would yield 9.
  if (patchRadius < 0 || interiorRows <= 0 || interiorCols <= 0) return 0;
  return interiorRows * interiorCols;
}

void makePatches_RGB(unsigned char** answer, const cv::Mat& image, const int patchRadius) {
  requireThreeChannels(image);
  if (!isDescribable(image, patchRadius, "makePatches_RGB")) return;
  copyPatches(answer, image, patchRadius);
}

void makePatches_XYZ(unsigned char** answer, const cv::Mat& image, const int patchRadius) {
  requireThreeChannels(image);
  if (!isDescribable(image, patchRadius, "makePatches_XYZ")) return;
  cv::Mat luv;
  // Converting the whole image once spares repeating the work for every patch that shares a pixel.
  cv::cvtColor(image, luv, cv::COLOR_BGR2Luv);
  copyPatches(answer, luv, patchRadius);
}

void makePatches_GRADIENT(unsigned char** answer, const cv::Mat& image, const int patchRadius) {
  cv::Mat grey;
  if (!isDescribable(image, patchRadius, "makePatches_GRADIENT") ||
      !toGrey(image, grey, "makePatches_GRADIENT")) {
    return;
  }
  // Channel 0 the difference to the row above, channel 1 to the column on the left.
  cv::Mat gradients(grey.size(), CV_8UC2);
  for (int i = 0; i < grey.rows; ++i) {
    const uchar* row = grey.ptr<uchar>(i);
    // Row 0 points at itself to keep the pointer inside the matrix; its value goes unused, as row
    // 0 stores 128.
    const uchar* above = grey.ptr<uchar>(i > 0 ? i - 1 : 0);
    cv::Vec2b* out = gradients.ptr<cv::Vec2b>(i);
    for (int j = 0; j < grey.cols; ++j) {
      out[j][0] = i == 0 ? 128 : signedDifferenceByte(int(row[j]) - int(above[j]));
      out[j][1] = j == 0 ? 128 : signedDifferenceByte(int(row[j]) - int(row[j - 1]));
    }
  }
  copyPatches(answer, gradients, patchRadius);
}

void makePatches_HOG(unsigned char** answer, const cv::Mat& image, const int patchRadius) {
  cv::Mat grey;
  if (!isDescribable(image, patchRadius, "makePatches_HOG") ||
      !toGrey(image, grey, "makePatches_HOG")) {
    return;
  }
  cv::Mat levels, dx, dy, magnitude, angle;
  grey.convertTo(levels, CV_32F);
  // Kernel size 1 gives the plain difference of right minus left neighbour without smoothing. It
  // is not halved, which does not matter because the histogram is normalised later.
  cv::Sobel(levels, dx, CV_32F, 1, 0, 1, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(levels, dy, CV_32F, 0, 1, 1, 1, 0, cv::BORDER_REPLICATE);
  cv::cartToPolar(dx, dy, magnitude, angle, true);
  float histogram[hogBins];
  forEachPatch(answer, grey, patchRadius, [&](unsigned char* descriptor, int i, int j) {
    orientationHistogram(magnitude, angle, i, j, patchRadius, histogram);
    histogramToBytes(histogram, descriptor);
  });
}

void makePatches_SIFT(unsigned char** answer, const cv::Mat& image, const int patchRadius) {
  cv::Mat grey;
  if (!isDescribable(image, patchRadius, "makePatches_SIFT") ||
      !toGrey(image, grey, "makePatches_SIFT")) {
    return;
  }
  std::vector<cv::KeyPoint> centres;
  centres.reserve(patchDescriptorCount(grey.rows, grey.cols, patchRadius));
  // The first walk only collects centres and writes nothing; a keypoint takes x from the column
  // and y from the row. Angle 0 keeps the descriptors upright.
  forEachPatch(answer, grey, patchRadius, [&](unsigned char*, int i, int j) {
    centres.emplace_back(cv::Point2f(static_cast<float>(j), static_cast<float>(i)),
                         static_cast<float>(2 * patchRadius + 1), 0.f);
  });
  if (centres.empty()) return;
  cv::Mat descriptors;
  cv::SIFT::create()->compute(grey, centres, descriptors);
  // Rows are matched to centres by position alone, so a dropped keypoint would shift all later
  // descriptors. Checking here leaves answer untouched on failure.
  if (descriptors.rows != static_cast<int>(centres.size()) || descriptors.cols != siftLength) {
    std::cout << "makePatches_SIFT: SIFT did not describe every patch centre" << std::endl;
    return;
  }
  // Repeats the walk that filled centres, so the running count picks the row of the same pixel.
  forEachPatch(answer, grey, patchRadius,
               [&, count = 0](unsigned char* descriptor, int, int) mutable {
                 const float* values = descriptors.ptr<float>(count++);
                 for (int k = 0; k < siftLength; ++k)
                   descriptor[k] = cv::saturate_cast<uchar>(values[k]);
               });
}

void makePatches_RGB_WEIGHTED(unsigned char** answer, const cv::Mat& image, const int patchRadius) {
  requireThreeChannels(image);
  if (!isDescribable(image, patchRadius, "makePatches_RGB_WEIGHTED")) return;
  const int r = patchRadius;
  const int side = 2 * r + 1;
  std::vector<float> weights(static_cast<size_t>(side) * side, 1.f);
  // Radius 0 keeps its single weight of 1, as the formula would divide 0 by 0.
  if (r > 0) {
    // Sigma equals the radius. For r = 1 a side neighbour weighs 0.607 and a corner 0.368, so a
    // byte of 200 becomes 121 or 74.
    const double twoSigmaSquared = 2.0 * r * r;
    for (int di = -r; di <= r; ++di) {
      for (int dj = -r; dj <= r; ++dj) {
        const double squaredDistance = di * di + dj * dj;
        weights[(di + r) * side + dj + r] =
            static_cast<float>(std::exp(-squaredDistance / twoSigmaSquared));
      }
    }
  }
  forEachPatch(answer, image, r, [&](unsigned char* descriptor, int i, int j) {
    // p restarts for each patch and runs in raster order, matching the layout of weights.
    for (int ii = i - r, p = 0; ii <= i + r; ++ii) {
      const cv::Vec3b* row = image.ptr<cv::Vec3b>(ii);
      for (int jj = j - r; jj <= j + r; ++jj, ++p) {
        for (int c = 0; c < 3; ++c) {
          *descriptor++ = cv::saturate_cast<uchar>(static_cast<float>(row[jj][c]) * weights[p]);
        }
      }
    }
  });
}

double myUcharNorm(const unsigned char* first, const unsigned char* second, int length) {
  double sum = 0;
  for (int n = 0; n < length; ++n) {
    const double d = static_cast<double>(first[n]) - second[n];
    sum += d * d;
  }
  return std::sqrt(sum);
}

// The caller must have allocated rows x columns x channels bytes. Passing the matrix by value
// copies its header, not its pixels.
void Mat2uchars(unsigned char*** imageData, cv::Mat inputImage) {
  if (inputImage.empty()) return;
  if (inputImage.dims != 2 || inputImage.depth() != CV_8U) {
    std::cout << "Mat2uchars: the matrix should be a 2-D 8-bit matrix" << std::endl;
    return;
  }
  const int ch = inputImage.channels();
  for (int i = 0; i < inputImage.rows; ++i) {
    const uchar* row = inputImage.ptr<uchar>(i);
    for (int j = 0; j < inputImage.cols; ++j) {
      // With three channels, k = 0 reads offset 2. Four channels are reversed as a whole, so B, G,
      // R, A becomes A, R, G, B.
      for (int k = 0; k < ch; ++k) imageData[i][j][k] = row[j * ch + (ch - 1 - k)];
    }
  }
}

// Writes into the existing pixel memory, so other matrix headers sharing it see the change.
void uchars2Mat(cv::Mat& inputImage, unsigned char*** imageData) {
  if (inputImage.empty()) return;
  if (inputImage.dims != 2 || inputImage.depth() != CV_8U) {
    std::cout << "uchars2Mat: the matrix should be a 2-D 8-bit matrix" << std::endl;
    return;
  }
  const int ch = inputImage.channels();
  for (int i = 0; i < inputImage.rows; ++i) {
    uchar* row = inputImage.ptr<uchar>(i);
    for (int j = 0; j < inputImage.cols; ++j) {
      for (int m = 0; m < ch; ++m) row[j * ch + m] = imageData[i][j][ch - 1 - m];
    }
  }
}

// Copies the bytes rather than the pointers, so both arrays must be allocated in full and stay
// independent afterwards.
void copyUchars(unsigned char*** answer, unsigned char*** source, const int height, const int width,
                const int channels) {
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      for (int k = 0; k < channels; ++k) answer[i][j][k] = source[i][j][k];
    }
  }
}

}  // namespace pollendrift
