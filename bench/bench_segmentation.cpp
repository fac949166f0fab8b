// Times felzenszwalb_segment on one thread and on all of OpenCV's threads against OpenCV contrib's
// GraphSegmentation (sigma 0.4, k 100, min_size 100; it runs on one thread whatever the setting)
// on the same images in the same run, and prints the ratios of their median times for each size.
// The machine may be shared: the ratios of one run say more than its times.
#include <benchmark/benchmark.h>

#include <iomanip>
#include <iostream>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/segmentation.hpp>
#include <string>

#include "segmentation/felzenszwalb.hpp"

namespace {

const double NOISE_SIGMA = 6.0;  // grey levels of Gaussian noise added to the resized photos

const cv::Mat& bundledPhoto() {
  static const cv::Mat photo = cv::imread(POLLENDRIFT_SOURCE_DIR "/data/coffee.png");
  return photo;
}

// The bundled photo resized to width x height, with a little fixed-seed noise so that the large
// images are not unnaturally smooth.
cv::Mat noisyResize(int width, int height) {
  cv::Mat resized;
  cv::resize(bundledPhoto(), resized, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  cv::Mat noise(resized.size(), CV_16SC3);
  cv::RNG rng(12345);
  rng.fill(noise, cv::RNG::NORMAL, 0, NOISE_SIGMA);
  cv::Mat noisy;
  resized.convertTo(noisy, CV_16SC3);
  noisy += noise;
  noisy.convertTo(resized, CV_8UC3);  // saturates to 0..255
  return resized;
}

const cv::Mat& input(const std::string& size) {
  static std::map<std::string, cv::Mat> inputs;
  auto found = inputs.find(size);
  if (found == inputs.end()) {
    cv::Mat image = size == "coffee" ? bundledPhoto()
                    : size == "1MP"  ? noisyResize(1155, 866)
                                     : noisyResize(4000, 3000);
    found = inputs.emplace(size, image).first;
  }
  return found->second;
}

int allThreads = 1;  // OpenCV's thread count before the benchmarks change it

void ours(benchmark::State& state, const std::string& size, int threads) {
  const cv::Mat& image = input(size);
  int segments = 0;
  cv::setNumThreads(threads);
  for (auto _ : state) {
    cv::Mat labels = pollendrift::felzenszwalb_segment(image, 0.4F, 100.0F, 100, &segments);
    benchmark::DoNotOptimize(labels.data);
  }
  state.counters["segments"] = segments;
  state.counters["megapixels"] = image.total() / 1e6;
  state.counters["threads"] = threads;
}

void oursOnOne(benchmark::State& state, const std::string& size) { ours(state, size, 1); }
void oursOnAll(benchmark::State& state, const std::string& size) { ours(state, size, allThreads); }

void peer(benchmark::State& state, const std::string& size) {
  const cv::Mat& image = input(size);
  cv::setNumThreads(1);
  auto segmenter = cv::ximgproc::segmentation::createGraphSegmentation(0.4, 100.0F, 100);
  double largest = 0;
  for (auto _ : state) {
    cv::Mat labels;
    segmenter->processImage(image, labels);
    benchmark::DoNotOptimize(labels.data);
    cv::minMaxLoc(labels, nullptr, &largest);
  }
  state.counters["segments"] = largest + 1;
  state.counters["megapixels"] = image.total() / 1e6;
}

// Collects the median real time of every benchmark while the console reporter prints as usual.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  allThreads = cv::getNumThreads();
  if (bundledPhoto().empty()) {
    std::cout << "bench_segmentation: cannot read " POLLENDRIFT_SOURCE_DIR "/data/coffee.png"
              << std::endl;
    return 1;
  }
  const std::pair<std::string, int> sizes[] = {{"coffee", 5}, {"1MP", 5}, {"12MP", 3}};
  for (const auto& [size, repetitions] : sizes) {
    for (const auto& [name, function] :
         {std::pair<std::string, void (*)(benchmark::State&, const std::string&)>{"ours-1",
                                                                                  oursOnOne},
          {"ours-all", oursOnAll},
          {"peer", peer}}) {
      benchmark::RegisterBenchmark((name + "/" + size).c_str(), function, size)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(repetitions)
          ->ReportAggregatesOnly(true);
    }
  }
  benchmark::Initialize(&argc, argv);
  MedianCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout << "\nmedian time of GraphSegmentation / median time of felzenszwalb_segment ("
            << allThreads << " threads for all):\n";
  for (const auto& size : sizes) {
    const auto one = reporter.medians.find("ours-1/" + size.first);
    const auto all = reporter.medians.find("ours-all/" + size.first);
    const auto p = reporter.medians.find("peer/" + size.first);
    if (one == reporter.medians.end() || all == reporter.medians.end() ||
        p == reporter.medians.end()) {
      continue;
    }
    std::cout << "  " << std::setw(7) << size.first << ": " << std::fixed << std::setprecision(2)
              << p->second / one->second << "x faster on one thread, " << p->second / all->second
              << "x on all (" << one->second << " ms, " << all->second << " ms vs " << p->second
              << " ms)" << std::endl;
  }
  benchmark::Shutdown();
  return 0;
}
