// What a user waits for: the preparation of a photo until its first picture, and one click
// (propagation plus overlay, everything the mouse callback does but drawing into the window).
// Photos: the bundled one, and a 1- and a 12-megapixel photo made from it (resized, plus noise);
// a photo file of one's own (say a noise-like one of tens of thousands of superpixels) is timed
// as a fourth when named by the environment variable POLLENDRIFT_BENCH_PHOTO.
//
//   build/bench/bench_click
//   POLLENDRIFT_BENCH_PHOTO=noisy.png build/bench/bench_click
//
// Each click benchmark reports the median of many clicks on random segments (counters
// median_ms, propagation_ms, overlay_ms) and the photo's segment count m.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "app/interactive_segmentation.hpp"
#include "app/preparation.hpp"
#include "bench/click_photos.hpp"
#include "learning/harmonic.hpp"
#include "visualization/label_rendering.hpp"

namespace {

using pollendrift::ImIntSeg;
using pollendrift_bench::Clock;
using pollendrift_bench::median;
using pollendrift_bench::millisecondsSince;

// The bundled photo and the two made from it (0 to 2), or one's own (3).
const cv::Mat& photo(int which) {
  static std::map<int, cv::Mat> photos;
  cv::Mat& result = photos[which];
  if (!result.empty()) return result;
  if (which == 3) {
    const char* own = std::getenv("POLLENDRIFT_BENCH_PHOTO");
    return result = own != nullptr ? cv::imread(own, cv::IMREAD_COLOR) : cv::Mat();
  }
  return result = pollendrift_bench::makeBundledPhoto(which);
}

const char* photoName(int which) {
  static const char* names[] = {"coffee 600x400", "1 MP 1224x816", "12 MP 4000x3000",
                                "POLLENDRIFT_BENCH_PHOTO"};
  return names[which];
}

// The prepared photo, made once per photo and shared by the click benchmarks.
const pollendrift::Preparation& prepared(int which) {
  static std::map<int, std::unique_ptr<pollendrift::Preparation>> cache;
  auto& entry = cache[which];
  if (!entry) {
    entry = std::make_unique<pollendrift::Preparation>(pollendrift::preparePhoto(photo(which)));
  }
  return *entry;
}

void BM_Preparation(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const cv::Mat& input = photo(which);
  if (input.empty()) {
    state.SkipWithError("no photo (POLLENDRIFT_BENCH_PHOTO unset or unreadable)");
    return;
  }
  int m = 0;
  for (auto _ : state) {
    pollendrift::Preparation preparation = pollendrift::preparePhoto(input);
    std::unique_ptr<ImIntSeg> record = pollendrift::makeImIntSeg(preparation);
    benchmark::DoNotOptimize(record->labelsOnContourImage.data);
    m = preparation.m;
  }
  state.counters["m"] = m;
  state.counters["megapixels"] = static_cast<double>(input.total()) / 1e6;
  state.SetLabel(photoName(which));
}

// Clicks on random segments, alternately with the left and the right button: a session of ten
// clicks starts from a fresh record, so that the seed count stays in the range of real use.
void BM_Click(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  if (photo(which).empty()) {
    state.SkipWithError("no photo (POLLENDRIFT_BENCH_PHOTO unset or unreadable)");
    return;
  }
  const pollendrift::Preparation& preparation = prepared(which);
  const cv::Mat& segmentation = preparation.segmentation;
  const int m = preparation.m;
  // One pixel per segment to click on.
  std::vector<cv::Point> pixelOf(static_cast<size_t>(m) + 1, cv::Point(-1, -1));
  for (int y = 0; y < segmentation.rows; ++y) {
    for (int x = 0; x < segmentation.cols; ++x) {
      cv::Point& p = pixelOf[segmentation.at<int>(y, x)];
      if (p.x < 0) p = cv::Point(x, y);
    }
  }
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> segment(1, m);
  std::vector<double> clicks, propagations, overlays;
  const int sessions = which >= 2 ? 3 : 10;
  for (auto _ : state) {
    for (int session = 0; session < sessions; ++session) {
      std::unique_ptr<ImIntSeg> record = pollendrift::makeImIntSeg(preparation);
      for (int k = 0; k < 10; ++k) {
        const cv::Point p = pixelOf[segment(random)];
        const int event = k % 2 == 0 ? cv::EVENT_LBUTTONDOWN : cv::EVENT_RBUTTONDOWN;
        Clock::time_point start = Clock::now();
        pollendrift::applyClick(*record, event, p.x, p.y);
        clicks.push_back(millisecondsSince(start));
        // The two halves of the click again, timed apart, on the state it left.
        start = Clock::now();
        cv::Mat fLabels = pollendrift::harmonicSemiSupervised(record->affinity, record->Labels,
                                                              record->numOfClasses);
        propagations.push_back(millisecondsSince(start));
        start = Clock::now();
        cv::Mat overlay =
            pollendrift::labelsOnContourImage(record->contourImage, segmentation, fLabels);
        overlays.push_back(millisecondsSince(start));
        benchmark::DoNotOptimize(overlay.data);
      }
    }
  }
  state.counters["median_ms"] = median(clicks);
  state.counters["propagation_ms"] = median(propagations);
  state.counters["overlay_ms"] = median(overlays);
  state.counters["clicks"] = static_cast<double>(clicks.size());
  state.counters["m"] = m;
  state.SetLabel(photoName(which));
}

BENCHMARK(BM_Preparation)
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Click)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
