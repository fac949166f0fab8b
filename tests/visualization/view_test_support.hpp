// Helpers for the view tests: looking at OpenCV windows without a screen
// (QT_QPA_PLATFORM=offscreen) and small ground-truth files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>
#include <string>

#include "io/bsds_ground_truth.hpp"
#include "support/files_and_commands.hpp"

namespace pollendrift {

/// 1 for an auto-sized window, 0 for a normal one, -1 when no window of that title exists (Qt
/// throws instead when the process has opened no window at all).
inline double windowAutosize(const std::string& title) {
  try {
    return cv::getWindowProperty(title, cv::WND_PROP_AUTOSIZE);
  } catch (const cv::Exception&) {
    return -1;
  }
}

/// A ground-truth MAT file in a private temporary folder holding `labels` as the double
/// variable "labels"; removed with its folder when the object goes. A folder of its own keeps
/// test runs of several builds at once from writing over each other's files.
class GroundTruthFile {
 public:
  explicit GroundTruthFile(const cv::Mat& labels) : path_(dir_.file("labels.mat")) {
    cv::Mat asFloat;
    labels.convertTo(asFloat, CV_32F);
    testing::internal::CaptureStdout();  // the writer reports its progress
    writeMatrixToMatFile(asFloat, "labels", path_);
    testing::internal::GetCapturedStdout();
  }
  GroundTruthFile(const GroundTruthFile&) = delete;
  GroundTruthFile& operator=(const GroundTruthFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  testing_support::TempDir dir_;
  std::string path_;
};

}  // namespace pollendrift
