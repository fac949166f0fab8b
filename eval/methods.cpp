#include "eval/methods.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "eval/click_protocol.hpp"
#include "eval/grabcut_method.hpp"
#include "eval/oracle.hpp"
#include "eval/pollendrift_method.hpp"

namespace pollendrift {

MethodResult evaluateGrabCut(const std::string& name, const PhotoInput& input, int maxClicks) {
  GrabCutSession session = startGrabCut(input.image);
  const ClickRun run = simulateClicks(input.groundTruth, maxClicks, [&session](const Click& click) {
    return grabCutClick(session, click);
  });
  MethodResult result;
  result.method = "grabcut";
  result.image = name;
  result.iou = run.iou;
  result.clickSeconds = run.clickSeconds;
  return result;
}

std::vector<MethodResult> evaluatePhoto(const std::string& name, const PhotoInput& input,
                                        int maxClicks) {
  MethodResult pollendrift;
  pollendrift.method = "pollendrift";
  pollendrift.image = name;
  const auto start = std::chrono::steady_clock::now();
  PollendriftSession session = startPollendrift(input.image);
  pollendrift.prepSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  pollendrift.m = session.m;
  // The oracle labels the very superpixels the clicks go to, before any click changes anything.
  const cv::Mat ceiling = oracleMask(session.record->segmentation, input.groundTruth);
  const ClickRun run = simulateClicks(input.groundTruth, maxClicks, [&session](const Click& click) {
    return pollendriftClick(session, click);
  });
  pollendrift.iou = run.iou;
  pollendrift.clickSeconds = run.clickSeconds;

  MethodResult oracle;
  oracle.method = "oracle";
  oracle.image = name;
  oracle.m = session.m;
  oracle.clickFree = true;
  oracle.iou.assign(static_cast<size_t>(std::max(maxClicks, 0)),
                    intersectionOverUnion(ceiling, input.groundTruth));

  return {pollendrift, evaluateGrabCut(name, input, maxClicks), oracle};
}

void evaluatePhotos(const std::vector<NamedPhoto>& photos, int maxClicks, int jobs,
                    const std::function<void(std::vector<MethodResult>&)>& onPhotoDone) {
  std::vector<std::optional<std::vector<MethodResult>>> done(photos.size());
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t i = next++; i < photos.size(); i = next++) {
      std::vector<MethodResult> results = evaluatePhoto(photos[i].name, photos[i].input, maxClicks);
      {
        std::lock_guard<std::mutex> lock(mutex);
        done[i] = std::move(results);
      }
      finished.notify_one();
    }
  };
  const int workers = std::clamp<int>(jobs, 1, std::max<int>(1, static_cast<int>(photos.size())));
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(workers));
  for (int t = 0; t < workers; ++t) threads.emplace_back(work);
  for (size_t i = 0; i < photos.size(); ++i) {
    std::vector<MethodResult> results;
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return done[i].has_value(); });
      results = std::move(*done[i]);
      done[i].reset();
    }
    onPhotoDone(results);
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace pollendrift
