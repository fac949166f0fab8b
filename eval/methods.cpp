/*
 * Runs every chosen segmentation method on every photo and gathers one MethodResult per pair. A
 * table built once holds each method as a start function and, except for a click-free ceiling, a
 * click function. runMethod opens a session on the photo, then either feeds it simulated clicks or
 * scores its ceiling. The methods of one photo share their preparations through a
 * PhotoPreparations object that lives for one evaluatePhoto call. evaluatePhotos spreads the
 * photos over threads and returns the results in photo order on the calling thread.
 */
#include "eval/methods.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

#include "eval/grabcut_method.hpp"
#include "eval/oracle.hpp"
#include "eval/pollendrift_method.hpp"

namespace pollendrift {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct PollendriftMethodSession : MethodSession {
  PollendriftSession pollendrift;
};

struct GrabCutMethodSession : MethodSession {
  explicit GrabCutMethodSession(GrabCutSession session) : grabCut(std::move(session)) {}
  GrabCutSession grabCut;
};

// The lambda keeps its own copy of `recipe`, because the method stays in the static table long
// after the argument is gone.
EvaluationMethod pollendriftMethod(const Recipe& recipe) {
  EvaluationMethod method;
  method.name = methodNameOf(recipe);
  method.start = [recipe](const PhotoInput& input, PhotoPreparations& preparations) {
    // Fetched before the clock starts: secondsOf already counts this work, so timing it here too
    // would count it twice. With 2.0 s of preparation and 0.1 s for the record, prepSeconds is
    // 2.1, even if another method had the preparation made earlier.
    const Preparation& run = preparations.of(recipe);
    const auto start = Clock::now();
    auto session = std::make_unique<PollendriftMethodSession>();
    session->pollendrift = startPollendrift(run);
    // runMethod sees only the base class, so the count is copied up into it.
    session->m = session->pollendrift.m;
    // The time the program takes before the window opens: the preparation and the record.
    session->prepSeconds = preparations.secondsOf(recipe) + secondsSince(start);
    (void)input;
    return std::unique_ptr<MethodSession>(std::move(session));
  };
  method.click = [](MethodSession& session, const Click& click) {
    // The cast is unchecked: the session must come from this same method's start, as it does in
    // runMethod.
    return pollendriftClick(static_cast<PollendriftMethodSession&>(session).pollendrift, click);
  };
  return method;
}

// Leaves m and prepSeconds at -1, which the report shows as "-".
EvaluationMethod grabCutMethod() {
  EvaluationMethod method;
  method.name = "grabcut";
  method.start = [](const PhotoInput& input, PhotoPreparations&) {
    return std::unique_ptr<MethodSession>(
        std::make_unique<GrabCutMethodSession>(startGrabCut(input.image)));
  };
  method.click = [](MethodSession& session, const Click& click) {
    return grabCutClick(static_cast<GrabCutMethodSession&>(session).grabCut, click);
  };
  return method;
}

// The best mask whole superpixels of the classic recipe allow; it needs no click.
EvaluationMethod oracleMethod() {
  EvaluationMethod method;
  method.name = "oracle";
  method.start = [](const PhotoInput& input, PhotoPreparations& preparations) {
    // The same recipe name as the "pollendrift" method, so whichever of the two runs first on a
    // photo makes the preparation and the other reuses it.
    const Preparation& run = preparations.of(classicRecipe());
    auto session = std::make_unique<MethodSession>();
    session->m = run.m;
    session->ceiling = oracleMask(run.segmentation, input.groundTruth);
    return session;
  };
  // `click` stays empty, and that alone makes runMethod treat the method as click-free.
  return method;
}

MethodResult runMethod(const EvaluationMethod& method, const std::string& name,
                       const PhotoInput& input, int maxClicks, PhotoPreparations& preparations) {
  MethodResult result;
  result.method = method.name;
  result.image = name;
  const std::unique_ptr<MethodSession> session = method.start(input, preparations);
  result.m = session->m;
  result.prepSeconds = session->prepSeconds;
  if (!method.click) {
    result.clickFree = true;
    // The ceiling does not depend on clicks, so its IoU is repeated for each count: maxClicks = 20
    // gives 20 equal values, and a negative maxClicks gives none. Code that reads the IoU after k
    // clicks then needs no special case.
    result.iou.assign(static_cast<size_t>(std::max(maxClicks, 0)),
                      intersectionOverUnion(session->ceiling, input.groundTruth));
    return result;
  }
  const ClickRun run = simulateClicks(input.groundTruth, maxClicks, [&](const Click& click) {
    return method.click(*session, click);
  });
  result.iou = run.iou;
  result.clickSeconds = run.clickSeconds;
  return result;
}

}  // namespace

// The recipe's name alone is the key, so recipes that differ must have different names. The
// reference stays valid as long as this object, since later insertions do not move the Preparation
// behind its pointer. There is no lock: an instance belongs to one thread.
const Preparation& PhotoPreparations::of(const Recipe& recipe) {
  auto found = made_.find(recipe.name);
  if (found == made_.end()) {
    const auto start = Clock::now();
    auto run = std::make_unique<Preparation>(preparePhoto(image_, recipe));
    found = made_.emplace(recipe.name, std::make_pair(std::move(run), secondsSince(start))).first;
  }
  return *found->second.first;
}

// Only looks the time up and never prepares, so of() has to come first for a real value.
double PhotoPreparations::secondsOf(const Recipe& recipe) const {
  const auto found = made_.find(recipe.name);
  return found == made_.end() ? 0.0 : found->second.second;
}

std::string methodNameOf(const Recipe& recipe) {
  return recipe.name == classicRecipe().name ? std::string("pollendrift")
                                             : "pollendrift-" + recipe.name;
}

const std::vector<EvaluationMethod>& methodTable() {
  // A function-local static is initialised once even when several threads arrive together. The
  // vector is not changed afterwards, so pointers to its elements stay valid and can serve as a
  // method's identity.
  static const std::vector<EvaluationMethod> table = [] {
    std::vector<EvaluationMethod> methods = {pollendriftMethod(classicRecipe()), grabCutMethod(),
                                             oracleMethod()};
    for (const Recipe& recipe : recipeTable()) {
      // The classic recipe already stands first; adding it again would give two entries the same
      // name.
      if (recipe.name != classicRecipe().name) methods.push_back(pollendriftMethod(recipe));
    }
    return methods;
  }();
  return table;
}

std::optional<size_t> methodPosition(const std::string& name) {
  const std::vector<EvaluationMethod>& table = methodTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].name == name) return i;
  }
  return std::nullopt;
}

std::vector<const EvaluationMethod*> defaultMethods() {
  std::vector<const EvaluationMethod*> methods;
  for (const char* name : {"pollendrift", "grabcut", "oracle"}) {
    // The optional is dereferenced without a test, so these three names must stay in step with
    // those methodTable() gives its first entries.
    methods.push_back(&methodTable()[*methodPosition(name)]);
  }
  return methods;
}

std::optional<std::vector<const EvaluationMethod*>> chooseMethods(const std::string& list) {
  std::string known;
  for (const EvaluationMethod& method : methodTable()) {
    known += (known.empty() ? "" : ", ") + method.name;
  }
  std::vector<const EvaluationMethod*> methods;
  size_t begin = 0;
  for (;;) {
    // Without a further comma find returns npos, which min turns into the list's end.
    // "oracle,grabcut" gives end = 6, then begin = 7 and end = 14.
    const size_t end = std::min(list.find(',', begin), list.size());
    const std::string name = list.substr(begin, end - begin);
    const std::optional<size_t> position = methodPosition(name);
    // An empty piece counts as an unknown name, so "oracle," is refused as a whole.
    if (!position) {
      std::cout << "pollendrift-eval: unknown method " << (name.empty() ? "\"\"" : name)
                << "; known: " << known << std::endl;
      return std::nullopt;
    }
    const EvaluationMethod* method = &methodTable()[*position];
    if (std::find(methods.begin(), methods.end(), method) == methods.end()) {
      methods.push_back(method);
    }
    // Tested after the name is handled, so the last name is kept and begin never passes the list's
    // end.
    if (end == list.size()) return methods;
    begin = end + 1;
  }
}

std::vector<MethodResult> evaluatePhoto(const std::string& name, const PhotoInput& input,
                                        int maxClicks,
                                        const std::vector<const EvaluationMethod*>& methods) {
  PhotoPreparations preparations(input.image);
  std::vector<MethodResult> results;
  results.reserve(methods.size());
  for (const EvaluationMethod* method : methods) {
    results.push_back(runMethod(*method, name, input, maxClicks, preparations));
  }
  return results;
}

std::vector<MethodResult> evaluatePhoto(const std::string& name, const PhotoInput& input,
                                        int maxClicks) {
  return evaluatePhoto(name, input, maxClicks, defaultMethods());
}

void evaluatePhotos(const std::vector<NamedPhoto>& photos, int maxClicks, int jobs,
                    const std::function<void(std::vector<MethodResult>&)>& onPhotoDone,
                    const std::vector<const EvaluationMethod*>& methods) {
  // One slot per photo; an empty optional means that the photo is not done yet.
  std::vector<std::optional<std::vector<MethodResult>>> done(photos.size());
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> next{0};
  auto work = [&]() {
    // The atomic increment gives each index to exactly one worker; a worker stops once its index
    // is past the last photo.
    for (size_t i = next++; i < photos.size(); i = next++) {
      std::vector<MethodResult> results =
          evaluatePhoto(photos[i].name, photos[i].input, maxClicks, methods);
      {
        // Only the hand-over is locked; the evaluation above runs outside the lock, so workers do
        // not wait for each other's photos.
        std::lock_guard<std::mutex> lock(mutex);
        done[i] = std::move(results);
      }
      // Only the calling thread waits, so waking one is enough. If a later photo finished, the
      // predicate sends it back to waiting.
      finished.notify_one();
    }
  };
  // No more threads than photos: 8 jobs for 3 photos give 3, and 0 jobs give 1.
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
      // Drops the slot's contents, so results handed over do not pile up until the end.
      done[i].reset();
    }
    // Called without the lock, so a slow callback does not keep workers from storing results.
    onPhotoDone(results);
  }
  // The workers refer to the locals above, so they must end before this function returns.
  for (std::thread& thread : threads) thread.join();
}

}  // namespace pollendrift
