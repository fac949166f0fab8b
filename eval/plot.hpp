// The curve of mean IoU against the number of clicks, one line per method.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "eval/report.hpp"

namespace pollendrift {

/// The plot of mean IoU against the number of clicks (1..maxClicks) for every method, a click-free
/// ceiling as a dashed level: CV_8UC3 with axes, ticks, a grid and a legend. `photos` goes into
/// the title.
cv::Mat drawIouCurve(const std::vector<MethodSummary>& summaries, int maxClicks, int photos);

}  // namespace pollendrift
