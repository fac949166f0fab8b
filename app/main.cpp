// pollendrift: interactive superpixel segmentation of one photo into a black-and-white mask.
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <string>

#include "app/photo_files.hpp"
#include "app/preparation.hpp"
#include "io/mask_output.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cout << "usage: " << argv[0] << " <input image> <output image>" << std::endl;
    return 1;
  }
  const std::string imname = argv[1];
  const std::string maskname = argv[2];
  // Our own one-line reports say what went wrong; OpenCV's warnings would only repeat them.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);

  // Everything that could make the run useless is checked before any work is done.
  if (!pollendrift::checkOutputName(maskname)) return 1;
  const cv::Mat inputImage = pollendrift::readPhoto(imname);
  if (inputImage.empty()) return 1;

  const pollendrift::Preparation run = pollendrift::preparePhoto(inputImage);

  // The interactive labelling (window, mouse seeds, key wait) comes here; until it does, no
  // pixel is labelled foreground and the mask stays black.
  const cv::Mat mask = cv::Mat::zeros(run.inputImage.rows, run.inputImage.cols, CV_32S);

  if (!pollendrift::writeMaskAsImage(maskname, mask)) return 1;
  return 0;
}
