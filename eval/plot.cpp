/*
 * Draws the summaries as a line chart on a fixed 900 by 600 canvas. Two small mappings turn click
 * counts and IoU values into pixels, and the axes, curves and ceilings all go through them. The
 * drawing order matters: grid first, then the methods, then the legend, which covers what lies
 * under it. Each method that gets drawn adds its legend entry on the way.
 */
#include "eval/plot.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>

#include "eval/methods.hpp"
#include "eval/text_format.hpp"

namespace pollendrift {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

cv::Mat drawIouCurve(const std::vector<MethodSummary>& summaries, int maxClicks, int photos) {
  const int width = 900, height = 600;
  const int left = 90, right = 30, top = 60, bottom = 80;
  const int plotWidth = width - left - right, plotHeight = height - top - bottom;
  const int clicks = std::max(maxClicks, 1);
  const cv::Scalar black(0, 0, 0), grey(215, 215, 215);
  const int font = cv::FONT_HERSHEY_SIMPLEX;
  cv::Mat canvas(height, width, CV_8UC3, cv::Scalar(255, 255, 255));

  // Click 1 lies on the left edge and the last click on the right: with 20 clicks, k = 1 gives 90
  // and k = 20 gives 870. A single click would make the span 0, so it is put in the middle, at
  // 480.
  auto xOf = [&](double k) {
    const double span = clicks > 1 ? clicks - 1 : 1;
    const double offset = clicks > 1 ? k - 1 : 0.5;
    return cvRound(left + offset / span * plotWidth);
  };
  // Pixel rows grow downwards, hence 1 - iou: 1.0 gives row 60, 0.5 gives 290 and 0.0 gives 520.
  // Clamping keeps a value outside 0..1 on the frame.
  auto yOf = [&](double iou) {
    return cvRound(top + (1.0 - std::clamp(iou, 0.0, 1.0)) * plotHeight);
  };
  auto centredText = [&](const std::string& text, cv::Point centre, double scale) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, font, scale, 1, &baseline);
    // putText takes the text's lower left corner, so half the measured size is moved left and down
    // from the centre.
    cv::putText(canvas, text, cv::Point(centre.x - size.width / 2, centre.y + size.height / 2),
                font, scale, black, 1, cv::LINE_AA);
  };

  // Grid and ticks: IoU in tenths, clicks in steps that keep the labels apart.
  for (int i = 0; i <= 10; ++i) {
    const int y = yOf(i / 10.0);
    cv::line(canvas, {left, y}, {left + plotWidth, y}, grey, 1);
    cv::line(canvas, {left - 6, y}, {left, y}, black, 1);
    int baseline = 0;
    const std::string label = format("%.1f", i / 10.0);
    const cv::Size size = cv::getTextSize(label, font, 0.5, 1, &baseline);
    cv::putText(canvas, label, {left - 10 - size.width, y + size.height / 2}, font, 0.5, black, 1,
                cv::LINE_AA);
  }
  // Clicks divided by 20, rounded up, so that at most 20 labels appear: 20 clicks give step 1, 21
  // give 2 and 45 give 3.
  const int step = std::max(1, (clicks + 19) / 20);
  for (int k = 1; k <= clicks; k += step) {
    const int x = xOf(k);
    cv::line(canvas, {x, top}, {x, top + plotHeight}, grey, 1);
    cv::line(canvas, {x, top + plotHeight}, {x, top + plotHeight + 6}, black, 1);
    centredText(std::to_string(k), {x, top + plotHeight + 20}, 0.5);
  }
  cv::rectangle(canvas, cv::Rect(left, top, plotWidth, plotHeight), black, 1);
  centredText("number of clicks", {left + plotWidth / 2, height - 25}, 0.6);
  centredText(format("Mean IoU against clicks (%d photos)", photos), {width / 2, 28}, 0.7);
  {
    // The y-axis title is drawn upright on its own strip, then turned.
    cv::Mat strip(30, 200, CV_8UC3, cv::Scalar(255, 255, 255));
    int baseline = 0;
    const cv::Size size = cv::getTextSize("mean IoU", font, 0.6, 1, &baseline);
    cv::putText(strip, "mean IoU", {(strip.cols - size.width) / 2, 22}, font, 0.6, black, 1,
                cv::LINE_AA);
    cv::Mat turned;
    cv::rotate(strip, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    // The turned strip is 30 wide and 200 high, so it fills rows 190 to 389, centred on the plot's
    // middle row 290.
    turned.copyTo(
        canvas(cv::Rect(8, top + plotHeight / 2 - turned.rows / 2, turned.cols, turned.rows)));
  }

  // A method's colour follows its position in the method table, so that it keeps its colour
  // from plot to plot whichever methods ran; names the table does not know come after it.
  const std::vector<cv::Scalar> colours = {{40, 40, 220},  {200, 120, 30}, {40, 150, 40},
                                           {160, 60, 160}, {20, 140, 200}, {90, 90, 90}};
  // Starts just past the table's last position and grows with each unknown name, so these take the
  // colours that follow.
  size_t unknown = methodTable().size();
  struct LegendEntry {
    std::string text;
    cv::Scalar colour;
    bool dashed;
  };
  std::vector<LegendEntry> legend;
  for (size_t i = 0; i < summaries.size(); ++i) {
    const MethodSummary& s = summaries[i];
    const std::optional<size_t> position = methodPosition(s.method);
    // The six colours repeat: position 7 gets the colour of position 1.
    const cv::Scalar& colour = colours[(position ? *position : unknown++) % colours.size()];
    if (s.clickFree) {
      // A ceiling needs no click: a dashed level across the whole plot.
      const double level = s.meanIou.empty() ? kNaN : s.meanIou.front();
      // Without a level there is nothing to draw, and the method gets no legend entry either.
      if (std::isnan(level)) continue;
      const int y = yOf(level);
      // Dashes of 8 pixels with gaps of 6, none reaching past the right edge.
      for (int x = left; x < left + plotWidth; x += 14) {
        cv::line(canvas, {x, y}, {std::min(x + 8, left + plotWidth), y}, colour, 2, cv::LINE_AA);
      }
      legend.push_back({format("%s (%.3f)", s.method.c_str(), level), colour, true});
      continue;
    }
    std::vector<cv::Point> points;
    for (int k = 1; k <= std::min<int>(clicks, static_cast<int>(s.meanIou.size())); ++k) {
      // A missing mean leaves no point, so the line joins its neighbours straight across the gap.
      if (!std::isnan(s.meanIou[k - 1])) points.emplace_back(xOf(k), yOf(s.meanIou[k - 1]));
    }
    // A lone point has no line; the dot below still shows it.
    if (points.size() > 1) cv::polylines(canvas, points, false, colour, 2, cv::LINE_AA);
    for (const cv::Point& p : points) cv::circle(canvas, p, 3, colour, cv::FILLED, cv::LINE_AA);
    legend.push_back({s.method, colour, false});
  }

  // Legend in the lower right, where rising curves leave room.
  if (!legend.empty()) {
    const int rowHeight = 24, boxWidth = 230;
    const int boxHeight = rowHeight * static_cast<int>(legend.size()) + 12;
    // The box grows upwards from a corner 12 pixels inside the frame: three entries make it 84
    // high, with its top at row 424.
    const cv::Rect box(left + plotWidth - boxWidth - 12, top + plotHeight - boxHeight - 12,
                       boxWidth, boxHeight);
    cv::rectangle(canvas, box, cv::Scalar(255, 255, 255), cv::FILLED);
    cv::rectangle(canvas, box, black, 1);
    for (size_t i = 0; i < legend.size(); ++i) {
      const int y = box.y + 18 + rowHeight * static_cast<int>(i);
      const int x = box.x + 10;
      if (legend[i].dashed) {
        cv::line(canvas, {x, y}, {x + 12, y}, legend[i].colour, 2, cv::LINE_AA);
        cv::line(canvas, {x + 20, y}, {x + 32, y}, legend[i].colour, 2, cv::LINE_AA);
      } else {
        cv::line(canvas, {x, y}, {x + 32, y}, legend[i].colour, 2, cv::LINE_AA);
        cv::circle(canvas, {x + 16, y}, 3, legend[i].colour, cv::FILLED, cv::LINE_AA);
      }
      cv::putText(canvas, legend[i].text, {x + 42, y + 5}, font, 0.55, black, 1, cv::LINE_AA);
    }
  }
  return canvas;
}

}  // namespace pollendrift
