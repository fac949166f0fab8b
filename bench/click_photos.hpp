// What the click benchmarks share: a millisecond clock, the median of their samples, and the
// photos they time on.
#pragma once

#include <algorithm>
#include <chrono>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace pollendrift_bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// The bundled photo (0), or that photo resized to 1224 x 816 (1) or 4000 x 3000 (2) with
// Gaussian noise (sigma 4), so that the large photos are not smoother than a real one.
inline cv::Mat makeBundledPhoto(int which) {
  const cv::Mat bundled = cv::imread(POLLENDRIFT_SOURCE_DIR "/data/coffee.png", cv::IMREAD_COLOR);
  if (which == 0) return bundled;
  const cv::Size size = which == 1 ? cv::Size(1224, 816) : cv::Size(4000, 3000);
  cv::Mat resized, noise(size, CV_16SC3), noisy, result;
  cv::resize(bundled, resized, size, 0, 0, cv::INTER_CUBIC);
  cv::RNG rng(12);
  rng.fill(noise, cv::RNG::NORMAL, 0, 4);
  resized.convertTo(noisy, CV_16SC3);
  noisy += noise;
  noisy.convertTo(result, CV_8UC3);
  return result;
}

}  // namespace pollendrift_bench
