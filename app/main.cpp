// pollendrift: interactive superpixel segmentation of one photo into a black-and-white mask.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/clicks.hpp"
#include "app/display.hpp"
#include "app/interactive_segmentation.hpp"
#include "app/interruption.hpp"
#include "app/labelling_session.hpp"
#include "app/labelling_window.hpp"
#include "app/memory_check.hpp"
#include "app/photo_files.hpp"
#include "app/preparation.hpp"
#include "app/recipe.hpp"
#include "common/atomic_file.hpp"
#include "io/mask_output.hpp"
#include "visualization/labelling_views.hpp"

namespace pollendrift {
namespace {

namespace fs = std::filesystem;

struct Options {
  std::string photo, mask;
  std::string clicksFile;      // --clicks: label from this file, without a window
  std::string saveClicksFile;  // --save-clicks: write the clicks made here at the end
  std::string softFile;        // --soft: also write the class-1 scores as grey levels
  std::string recipe = "classic";
  bool help = false, version = false;
};

// One entry per option: adding an option is adding a line here.
struct OptionEntry {
  const char* name;
  const char* argument;  // nullptr for a flag
  const char* help;
  void (*set)(Options&, const std::string&);
};

const std::vector<OptionEntry>& optionTable() {
  static const std::vector<OptionEntry> table{
      {"--clicks", "FILE", "label with the clicks of FILE (lines \"x y left|right\"), no window",
       [](Options& o, const std::string& v) { o.clicksFile = v; }},
      {"--save-clicks", "FILE", "write the clicks in effect to FILE at the end",
       [](Options& o, const std::string& v) { o.saveClicksFile = v; }},
      {"--soft", "FILE", "also write every pixel's object score (0..255)",
       [](Options& o, const std::string& v) { o.softFile = v; }},
      {"--recipe", "NAME", "label the way recipe NAME does (default classic)",
       [](Options& o, const std::string& v) { o.recipe = v; }},
      {"--help", nullptr, "print this help and end",
       [](Options& o, const std::string&) { o.help = true; }},
      {"--version", nullptr, "print the version and end",
       [](Options& o, const std::string&) { o.version = true; }},
  };
  return table;
}

void printHelp(const std::string& program) {
  std::cout << "usage: " << program << " [options] <input image> <output image>\n\n"
            << "Shows the photo in a window, split into superpixels; left clicks mark the object,\n"
            << "right clicks the background, and the labels spread to the superpixels between\n"
            << "them. A key writes the object's mask (white object, black background) to the\n"
            << "output image, whose extension names its format (.png keeps it exact).\n\n"
            << "options:\n";
  for (const OptionEntry& option : optionTable()) {
    std::string left = std::string(option.name) + (option.argument ? " " : "") +
                       (option.argument ? option.argument : "");
    left.resize(std::max<size_t>(left.size() + 1, 22), ' ');
    std::cout << "  " << left << option.help << "\n";
  }
  std::cout << "\ncontrols in the window:\n" << controlsHelp();
}

// Reads the command line into `options`; std::nullopt to go on, or the exit status.
std::optional<int> parseCommandLine(int argc, char** argv, Options& options) {
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.size() < 2 || word.rfind("--", 0) != 0 || word == "--") {
      names.push_back(word);
      continue;
    }
    const OptionEntry* entry = nullptr;
    for (const OptionEntry& option : optionTable()) {
      if (word == option.name) entry = &option;
    }
    if (entry == nullptr) {
      std::cout << "pollendrift: unknown option " << word << " (" << argv[0]
                << " --help lists the options)" << std::endl;
      return 1;
    }
    std::string value;
    if (entry->argument != nullptr) {
      if (i + 1 >= argc) {
        std::cout << "pollendrift: " << word << " needs a " << entry->argument << std::endl;
        return 1;
      }
      value = argv[++i];
    }
    entry->set(options, value);
  }
  if (options.help) {
    printHelp(argv[0]);
    return 0;
  }
  if (options.version) {
    std::cout << "pollendrift " << POLLENDRIFT_VERSION << std::endl;
    return 0;
  }
  if (names.size() != 2) {
    std::cout << "usage: " << argv[0] << " <input image> <output image>" << std::endl;
    return 1;
  }
  options.photo = names[0];
  options.mask = names[1];
  return std::nullopt;
}

// True when `a` and `b` name one existing file, through links or other spellings too.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// Files written by the run, with what the help calls them.
std::vector<std::pair<std::string, std::string>> outputsOf(const Options& options) {
  std::vector<std::pair<std::string, std::string>> outputs{{"mask", options.mask}};
  if (!options.softFile.empty()) outputs.emplace_back("score picture", options.softFile);
  if (!options.saveClicksFile.empty())
    outputs.emplace_back("saved clicks file", options.saveClicksFile);
  return outputs;
}

// No output may overwrite an input or another output: one line and false when one would.
bool checkNoOverwrite(const Options& options) {
  std::vector<std::pair<std::string, std::string>> inputs{{"photo", options.photo}};
  if (!options.clicksFile.empty()) inputs.emplace_back("clicks file", options.clicksFile);
  const auto outputs = outputsOf(options);
  for (size_t k = 0; k < outputs.size(); ++k) {
    for (const auto& input : inputs) {
      if (sameFile(outputs[k].second, input.second)) {
        std::cout << "pollendrift: the " << outputs[k].first << " " << outputs[k].second
                  << " would overwrite the " << input.first << " " << input.second
                  << " (the same file); choose another name" << std::endl;
        return false;
      }
    }
    for (size_t l = 0; l < k; ++l) {
      const fs::path a = fs::weakly_canonical(outputs[k].second);
      const fs::path b = fs::weakly_canonical(outputs[l].second);
      if (a == b || sameFile(outputs[k].second, outputs[l].second)) {
        std::cout << "pollendrift: the " << outputs[k].first << " and the " << outputs[l].first
                  << " are both " << outputs[k].second << "; choose two names" << std::endl;
        return false;
      }
    }
  }
  return true;
}

// A text file can be created or replaced at `filename`: one line and false when not.
bool checkTextOutput(const std::string& filename) {
  const fs::path path(filename);
  std::error_code error;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (fs::is_directory(path, error)) {
    std::cout << "pollendrift: " << filename << " is a folder" << std::endl;
    return false;
  }
  if (!fs::is_directory(folder, error)) {
    std::cout << "pollendrift: the folder " << folder.string() << " of " << filename
              << " does not exist" << std::endl;
    return false;
  }
  return true;
}

bool readText(const std::string& filename, std::string& text) {
  std::error_code error;
  if (fs::is_directory(filename, error)) return false;
  std::ifstream file(filename, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  text = content.str();
  return !file.bad();
}

bool writeText(const std::string& filename, const std::string& text) {
  std::string why;
  if (!writeFileAtomically(
          filename, [&text](std::ostream& file) { file << text; }, &why)) {
    std::cout << "pollendrift: could not write " << filename << ": " << why << std::endl;
    return false;
  }
  return true;
}

bool isJpegName(const std::string& filename) {
  std::string extension = fs::path(filename).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".jpg" || extension == ".jpeg" || extension == ".jpe";
}

// Writes the files of a labelling: the mask, and the score picture when asked for.
class ResultWriter {
 public:
  explicit ResultWriter(const Options& options) : options_(options) {}

  bool write(const ImIntSeg& record) {
    const cv::Mat mask = currentMask(record);
    // Lossy formats at their best; WebP above quality 100 is lossless.
    const std::vector<int> best{cv::IMWRITE_JPEG_QUALITY, 100, cv::IMWRITE_WEBP_QUALITY, 101};
    if (!writeMaskAsImage(options_.mask, mask, best)) return false;
    if (!options_.softFile.empty()) {
      // The mask writer stores the low byte of minus each value: minus the grey level gives it.
      cv::Mat soft;
      softLabelImage(record.segmentation, record.fLabels).convertTo(soft, CV_32S, -1);
      if (!writeMaskAsImage(options_.softFile, soft, best)) return false;
    }
    std::cout << "pollendrift: mask written to " << options_.mask << " (" << mask.cols << " x "
              << mask.rows << ", " << cv::countNonZero(mask) << " object pixels)" << std::endl;
    if (isJpegName(options_.mask) && !warnedLossy_) {
      std::cout << "pollendrift: " << options_.mask
                << " is a JPEG file, which is not strictly black and white (grey values near "
                   "the edges); a .png name keeps the mask exact"
                << std::endl;
      warnedLossy_ = true;
    }
    ++writes_;
    return true;
  }

  /// How many times the files were written.
  int writes() const { return writes_; }

 private:
  const Options& options_;
  bool warnedLossy_ = false;
  int writes_ = 0;
};

// The labelling of a prepared photo. Where a click changes one seed and nothing else, undo can
// put the seed back; any other recipe is undone by replaying the clicks.
std::unique_ptr<LabellingSession> sessionOf(Preparation run) {
  const bool clicksOnlySetSeeds = !run.state && pollendrift::clicksOnlySetSeeds(run.recipe);
  auto prepared = std::make_shared<const Preparation>(std::move(run));
  return std::make_unique<LabellingSession>([prepared] { return makeImIntSeg(*prepared); },
                                            clicksOnlySetSeeds);
}

int labelFromClicksFile(const Options& options, const Recipe& recipe, const cv::Mat& photo,
                        const std::vector<SeedClick>& clicks) {
  Preparation run = preparePhoto(photo, recipe);
  if (run.tooLarge) return 1;  // said so in one line
  std::unique_ptr<LabellingSession> session = sessionOf(std::move(run));
  for (const SeedClick& click : clicks) session->click(click);
  ResultWriter writer(options);
  if (!writer.write(session->record())) return 1;
  if (!options.saveClicksFile.empty() &&
      !writeText(options.saveClicksFile, formatClicks(session->clicks()))) {
    return 1;
  }
  return 0;
}

int labelInTheWindow(const Options& options, const Recipe& recipe, const cv::Mat& photo,
                     const cv::Size& screen) {
  ResultWriter writer(options);
  LabellingTask task;
  task.photo = photo;
  task.layout = layoutForPhoto(photo.size(), screen);
  task.prepare = [&photo, &recipe]() -> std::unique_ptr<LabellingSession> {
    Preparation run = preparePhoto(photo, recipe);
    if (run.tooLarge) return nullptr;  // said so in one line
    return sessionOf(std::move(run));
  };
  task.write = [&writer](const LabellingSession& session) {
    return writer.write(session.record());
  };

  std::cout << "pollendrift: " << controlsLine() << std::endl;
  std::vector<SeedClick> clicks;
  const LabellingEnd end = labelInWindow(task, clicks);
  if (end == LabellingEnd::Failed) return 1;
  if (end == LabellingEnd::Cancelled) {
    if (writer.writes() == 0) {
      std::cout << "pollendrift: nothing written" << std::endl;
    } else {
      std::cout << "pollendrift: nothing more written; " << options.mask
                << " holds the mask of the last s" << std::endl;
    }
    return 1;
  }
  if (!options.saveClicksFile.empty() && !writeText(options.saveClicksFile, formatClicks(clicks))) {
    return 1;
  }
  return 0;
}

int run(int argc, char** argv) {
  Options options;
  if (const std::optional<int> status = parseCommandLine(argc, argv, options)) return *status;
  sayWhenInterruptedBeforeTheMask();
  // Our own one-line reports say what went wrong; OpenCV's warnings would only repeat them.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);

  // Everything that could make the run useless is checked before any work is done.
  const Recipe* recipe = findRecipe(options.recipe);
  if (recipe == nullptr) {
    std::string known;
    for (const Recipe& entry : recipeTable()) known += (known.empty() ? "" : ", ") + entry.name;
    std::cout << "pollendrift: unknown recipe " << options.recipe << " (known: " << known << ")"
              << std::endl;
    return 1;
  }
  if (!checkOutputName(options.mask)) return 1;
  if (!options.softFile.empty() && !checkOutputName(options.softFile)) return 1;
  if (!options.saveClicksFile.empty() && !checkTextOutput(options.saveClicksFile)) return 1;
  if (!checkNoOverwrite(options)) return 1;
  std::vector<SeedClick> clicks;
  if (!options.clicksFile.empty()) {
    std::string text, problem;
    if (!readText(options.clicksFile, text)) {
      std::cout << "pollendrift: cannot read the clicks file " << options.clicksFile << std::endl;
      return 1;
    }
    if (!parseClicks(text, clicks, problem)) {
      std::cout << "pollendrift: " << options.clicksFile << " " << problem << std::endl;
      return 1;
    }
  }
  const cv::Mat photo = readPhoto(options.photo);
  if (photo.empty()) return 1;
  if (const SeedClick* outside = clickOutside(clicks, photo.size())) {
    std::cout << "pollendrift: " << options.clicksFile << ": the click at " << outside->at.x << " "
              << outside->at.y << " lies outside the " << photo.cols << " x " << photo.rows
              << " photo" << std::endl;
    return 1;
  }
  if (!options.clicksFile.empty()) return labelFromClicksFile(options, *recipe, photo, clicks);

  // Without a display the toolkit aborts the process at the first window; find out now, before
  // the photo is processed and before anybody waits for it.
  std::string why;
  const std::optional<cv::Size> screen = findUsableScreen(&why);
  if (!screen) {
    std::cout << "pollendrift: a display is needed for the labelling window, and none answers "
                 "(is DISPLAY set to a running X server?)"
              << (why.empty() ? "" : ": " + why) << std::endl;
    return 1;
  }
  // The window opens before the preparation ends; a photo whose pixels alone do not fit must
  // not get that far. (The segment count, checked later, is known only once it is segmented.)
  if (!checkMemoryFor("its " + std::to_string(photo.total()) + " pixels",
                      pixelStageBytes(photo.total()))) {
    return 1;
  }
  return labelInTheWindow(options, *recipe, photo, *screen);
}

}  // namespace
}  // namespace pollendrift

int main(int argc, char** argv) { return pollendrift::run(argc, argv); }
