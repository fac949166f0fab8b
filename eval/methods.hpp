// The methods that pollendrift-eval compares, each a name plus a start and a click function, and
// the runs of the chosen methods on the photos under the robot user.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/preparation.hpp"
#include "eval/click_protocol.hpp"
#include "eval/dataset.hpp"
#include "eval/report.hpp"

namespace pollendrift {

/// What a method keeps of one photo between its clicks. Methods derive their own sessions.
struct MethodSession {
  virtual ~MethodSession() = default;
  int m = -1;                 ///< superpixel count, -1 for a method without superpixels
  double prepSeconds = -1.0;  ///< time the start took to prepare the photo, -1 when not measured
  cv::Mat ceiling;            ///< a click-free method's mask (single channel, non-zero = object)
};

/// The preparations of one photo, made once per recipe and shared by the methods that use them
/// (the oracle labels the very superpixels that the classic recipe's clicks go to).
class PhotoPreparations {
 public:
  /// `image` is CV_8UC3 and shared, not copied.
  explicit PhotoPreparations(const cv::Mat& image) : image_(image) {}

  /// preparePhoto(image, recipe), made at the first call for the recipe's name.
  const Preparation& of(const Recipe& recipe);

  /// Seconds that the preparation of `recipe` took when it was made (0 before).
  double secondsOf(const Recipe& recipe) const;

 private:
  cv::Mat image_;
  std::map<std::string, std::pair<std::unique_ptr<Preparation>, double>> made_;
};

/// A method of the evaluation. `start` makes its session on a photo; `click` hands the session
/// one click and returns the new mask (single channel, the photo's size, non-zero = object).
/// A click-free ceiling has no click function: its mask is the session's `ceiling`.
struct EvaluationMethod {
  std::string name;
  std::function<std::unique_ptr<MethodSession>(const PhotoInput&, PhotoPreparations&)> start;
  std::function<cv::Mat(MethodSession&, const Click&)> click;
};

/// Every method: "pollendrift" (the classic recipe), "grabcut", "oracle", then
/// "pollendrift-<name>" for every other recipe of recipeTable().
const std::vector<EvaluationMethod>& methodTable();

/// The name a recipe's method has: "pollendrift" for the classic recipe, else
/// "pollendrift-<recipe name>".
std::string methodNameOf(const Recipe& recipe);

/// The position of the method `name` in methodTable(); nothing when it has none.
std::optional<size_t> methodPosition(const std::string& name);

/// The methods run when none are chosen: pollendrift, grabcut, oracle.
std::vector<const EvaluationMethod*> defaultMethods();

/// The methods of a comma-separated list of names, in its order (a name given twice runs once).
/// An empty list or a name methodTable() does not know prints one line
/// "pollendrift-eval: unknown method <name>; known: <names>" and gives nothing.
std::optional<std::vector<const EvaluationMethod*>> chooseMethods(const std::string& list);

/// Every method of `methods` on one photo, in that order.
std::vector<MethodResult> evaluatePhoto(const std::string& name, const PhotoInput& input,
                                        int maxClicks,
                                        const std::vector<const EvaluationMethod*>& methods);

/// The default methods on one photo, in the order pollendrift, grabcut, oracle.
std::vector<MethodResult> evaluatePhoto(const std::string& name, const PhotoInput& input,
                                        int maxClicks);

/// A usable photo and the name it is reported under.
struct NamedPhoto {
  std::string name;
  PhotoInput input;
};

/// Runs evaluatePhoto with `methods` on every photo with `jobs` worker threads (at least one;
/// photos are independent) and hands each photo's results to `onPhotoDone` on the calling thread,
/// in the order of `photos`, as soon as that photo and all before it are done. Click times are
/// wall time, so many jobs on a busy machine make them longer.
void evaluatePhotos(const std::vector<NamedPhoto>& photos, int maxClicks, int jobs,
                    const std::function<void(std::vector<MethodResult>&)>& onPhotoDone,
                    const std::vector<const EvaluationMethod*>& methods = defaultMethods());

}  // namespace pollendrift
