// pollendrift: interactive superpixel segmentation of one photo into a black-and-white mask.
#include <iostream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/highgui.hpp>
#include <optional>
#include <string>

#include "app/display.hpp"
#include "app/interactive_segmentation.hpp"
#include "app/labelling_window.hpp"
#include "app/mouse_callback.hpp"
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

  // Without a display the toolkit aborts the process at the first window; find out now, before
  // the photo is processed and before anybody waits for it.
  const std::optional<cv::Size> screen = pollendrift::findUsableScreen();
  if (!screen) {
    std::cout << "pollendrift: a display is needed for the labelling window, and none answers "
                 "(is DISPLAY set to a running X server?)"
              << std::endl;
    return 1;
  }

  const pollendrift::Preparation run = pollendrift::preparePhoto(inputImage);
  if (run.tooLarge) return 1;  // said so in one line

  // The record outlives the window: until the window is gone, any event may call back with it.
  const std::unique_ptr<pollendrift::ImIntSeg> myImIntSeg = pollendrift::makeImIntSeg(run);
  pollendrift::openLabellingWindow(pollendrift::kWindowTitle,
                                   pollendrift::layoutForPhoto(inputImage.size(), *screen));
  cv::imshow(pollendrift::kWindowTitle, run.contourImage);
  cv::setMouseCallback(pollendrift::kWindowTitle, pollendrift::interactiveImageSegmentation,
                       myImIntSeg.get());
  pollendrift::waitForLabellingEnd(pollendrift::kWindowTitle);
  cv::destroyAllWindows();

  // The callback replaced the record's fLabels; the preparation's are still all zero.
  const cv::Mat mask = pollendrift::currentMask(*myImIntSeg);

  if (!pollendrift::writeMaskAsImage(maskname, mask)) return 1;
  return 0;
}
