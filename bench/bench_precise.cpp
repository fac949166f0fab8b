// The precise recipe: what a user waits for before the first picture (the preparation) and per
// click, on the bundled photo and on a 1- and a 12-megapixel photo made from it (resized, plus
// noise). Superpixels are found at a working scale, so the click should cost about the same at
// every size; what grows with the photo is the pixel step and the overlay.
//
//   build/bench/bench_precise
//
// Click benchmarks report median_ms over many clicks (the whole applyClick: seeding, split,
// propagation, pixel step, overlay), split_ms for clicks that split a superpixel, and m.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "app/interactive_segmentation.hpp"
#include "app/preparation.hpp"
#include "app/recipe.hpp"
#include "bench/click_photos.hpp"

namespace {

using pollendrift_bench::Clock;
using pollendrift_bench::median;
using pollendrift_bench::millisecondsSince;

const pollendrift::Recipe& precise() { return *pollendrift::findRecipe("precise"); }

const cv::Mat& photo(int which) {
  static std::map<int, cv::Mat> photos;
  cv::Mat& result = photos[which];
  if (result.empty()) result = pollendrift_bench::makeBundledPhoto(which);
  return result;
}

const char* photoName(int which) {
  static const char* names[] = {"coffee 600x400", "1 MP 1224x816", "12 MP 4000x3000"};
  return names[which];
}

const pollendrift::Preparation& prepared(int which) {
  static std::map<int, std::unique_ptr<pollendrift::Preparation>> cache;
  auto& entry = cache[which];
  if (!entry) {
    entry = std::make_unique<pollendrift::Preparation>(
        pollendrift::preparePhoto(photo(which), precise()));
  }
  return *entry;
}

void BM_PrecisePreparation(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const cv::Mat& input = photo(which);
  int m = 0;
  for (auto _ : state) {
    pollendrift::Preparation preparation = pollendrift::preparePhoto(input, precise());
    std::unique_ptr<pollendrift::ImIntSeg> record = pollendrift::makeImIntSeg(preparation);
    benchmark::DoNotOptimize(record->labelsOnContourImage.data);
    m = preparation.m;
  }
  state.counters["m"] = m;
  state.counters["megapixels"] = static_cast<double>(input.total()) / 1e6;
  state.SetLabel(photoName(which));
}

// Sessions of ten clicks on random superpixels, alternately left and right, from a fresh
// record; the fifth click of each session goes to the superpixel of the fourth at another pixel
// with the other button, so that it splits.
void BM_PreciseClick(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const pollendrift::Preparation& preparation = prepared(which);
  const cv::Mat& segmentation = preparation.segmentation;
  const int m = preparation.m;
  // Two pixels per superpixel: the first and the last in raster order.
  std::vector<cv::Point> first(static_cast<size_t>(m) + 1, cv::Point(-1, -1));
  std::vector<cv::Point> last(static_cast<size_t>(m) + 1);
  for (int y = 0; y < segmentation.rows; ++y) {
    for (int x = 0; x < segmentation.cols; ++x) {
      const int s = segmentation.at<int>(y, x);
      if (first[s].x < 0) first[s] = cv::Point(x, y);
      last[s] = cv::Point(x, y);
    }
  }
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> segment(1, m);
  std::vector<double> clicks, splits;
  const int sessions = which == 2 ? 3 : 10;
  for (auto _ : state) {
    for (int session = 0; session < sessions; ++session) {
      std::unique_ptr<pollendrift::ImIntSeg> record = pollendrift::makeImIntSeg(preparation);
      int previous = 1;
      for (int k = 0; k < 10; ++k) {
        const bool split = k == 4;
        const int s = split ? previous : segment(random);
        const cv::Point p = split ? last[s] : first[s];
        previous = s;
        const int event = k % 2 == 0 ? cv::EVENT_LBUTTONDOWN : cv::EVENT_RBUTTONDOWN;
        const Clock::time_point start = Clock::now();
        pollendrift::applyClick(*record, event, p.x, p.y);
        (split ? splits : clicks).push_back(millisecondsSince(start));
      }
      benchmark::DoNotOptimize(record->labelsOnContourImage.data);
    }
  }
  state.counters["median_ms"] = median(clicks);
  state.counters["split_ms"] = median(splits);
  state.counters["m"] = m;
  state.SetLabel(photoName(which));
}

BENCHMARK(BM_PrecisePreparation)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreciseClick)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
