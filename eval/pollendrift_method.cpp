/*
 * Plays simulated clicks into the labelling record as mouse button events and reads the mask back
 * after each.
 */
#include "eval/pollendrift_method.hpp"

#include <opencv2/highgui.hpp>

#include "app/preparation.hpp"

namespace pollendrift {

PollendriftSession startPollendrift(const cv::Mat& image) {
  return startPollendrift(preparePhoto(image));
}

PollendriftSession startPollendrift(const Preparation& run) {
  return PollendriftSession{makeImIntSeg(run), run.m};
}

cv::Mat pollendriftClick(PollendriftSession& session, const Click& click) {
  ImIntSeg& record = *session.record;
  // Tested before applyClick, so a photo without superpixels never reaches the click handling.
  if (session.m <= 0) return cv::Mat::zeros(record.image.size(), CV_32S);
  applyClick(record, click.positive ? cv::EVENT_LBUTTONDOWN : cv::EVENT_RBUTTONDOWN, click.col,
             click.row);
  return currentMask(record);
}

}  // namespace pollendrift
