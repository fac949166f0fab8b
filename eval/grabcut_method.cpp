#include "eval/grabcut_method.hpp"

#include <opencv2/imgproc.hpp>

namespace pollendrift {
namespace {

constexpr uint64_t kGrabCutRandomState = 0x9e3779b97f4a7c15ULL;

cv::Mat objectOf(const cv::Mat& grabCutMask) {
  cv::Mat object = (grabCutMask == cv::GC_FGD) | (grabCutMask == cv::GC_PR_FGD);
  return object / 255;
}

}  // namespace

GrabCutSession startGrabCut(const cv::Mat& image) { return GrabCutSession{image, {}}; }

cv::Mat grabCutSeeds(cv::Size size, const std::vector<Click>& clicks) {
  cv::Mat seeds(size, CV_8UC1, cv::Scalar(cv::GC_PR_BGD));
  bool anyNegative = false;
  for (const Click& click : clicks) anyNegative = anyNegative || !click.positive;
  if (!anyNegative && !seeds.empty()) {
    cv::rectangle(seeds, cv::Rect(0, 0, size.width, size.height), cv::Scalar(cv::GC_BGD), 1);
  }
  for (const Click& click : clicks) {
    cv::circle(seeds, cv::Point(click.col, click.row), kGrabCutClickRadius,
               cv::Scalar(click.positive ? cv::GC_FGD : cv::GC_BGD), cv::FILLED);
  }
  return seeds;
}

cv::Mat grabCutClick(GrabCutSession& session, const Click& click) {
  session.clicks.push_back(click);
  cv::Mat mask = grabCutSeeds(session.image.size(), session.clicks);
  const int objectSeeds = cv::countNonZero(mask == cv::GC_FGD);
  if (objectSeeds == 0 || objectSeeds == static_cast<int>(mask.total())) return objectOf(mask);
  try {
    // GrabCut seeds its colour models with k-means on OpenCV's thread-local generator: a fixed
    // state makes every click reproducible whatever ran before on this thread.
    cv::theRNG().state = kGrabCutRandomState;
    cv::Mat bgdModel, fgdModel;
    cv::grabCut(session.image, mask, cv::Rect(), bgdModel, fgdModel, kGrabCutIterations,
                cv::GC_INIT_WITH_MASK);
  } catch (const cv::Exception&) {
    // Too few samples for the colour models (a tiny photo): the seeds are all we know.
    return objectOf(grabCutSeeds(session.image.size(), session.clicks));
  }
  return objectOf(mask);
}

}  // namespace pollendrift
