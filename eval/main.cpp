// pollendrift-eval: scores Pollendrift against GrabCut on photos with ground-truth masks, with a
// robot user that clicks where the current mask is most wrong.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/photo_files.hpp"
#include "common/atomic_file.hpp"
#include "eval/dataset.hpp"
#include "eval/methods.hpp"
#include "eval/plot.hpp"
#include "eval/report.hpp"
#include "io/mask_output.hpp"

namespace {

constexpr int kDefaultMaxClicks = 20;
// Photos are independent, so they are spread over a few cores; many more would mostly stretch
// the per-click times that the tables report.
constexpr unsigned kMaxDefaultJobs = 8;

struct Options {
  std::string datasetDir;
  int maxClicks = kDefaultMaxClicks;
  std::string csvFile;
  std::string plotFile;
  std::vector<const pollendrift::EvaluationMethod*> methods = pollendrift::defaultMethods();
  int jobs = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDefaultJobs));
};

void printUsage(const char* program) {
  std::cout << "usage: " << program
            << " DATASET_DIR [--max-clicks N] [--csv FILE] [--plot FILE.png] [--jobs N]"
               " [--methods NAME,NAME,...]"
            << std::endl;
}

std::optional<int> parsePositive(const std::string& text) {
  if (text.empty() || text.size() > 6 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int value = std::stoi(text);
  if (value < 1) return std::nullopt;
  return value;
}

// Reads the value of a numeric option; one line and nothing when it is not a positive number.
std::optional<int> positiveOption(const std::string& option, const char* value) {
  const std::optional<int> number = parsePositive(value);
  if (!number) {
    std::cout << "pollendrift-eval: " << option << " needs a positive whole number, not " << value
              << std::endl;
  }
  return number;
}

std::optional<Options> parseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--max-clicks" && hasValue) {
      const std::optional<int> clicks = positiveOption(argument, argv[++i]);
      if (!clicks) return std::nullopt;
      options.maxClicks = *clicks;
    } else if (argument == "--jobs" && hasValue) {
      const std::optional<int> jobs = positiveOption(argument, argv[++i]);
      if (!jobs) return std::nullopt;
      options.jobs = *jobs;
    } else if (argument == "--csv" && hasValue) {
      options.csvFile = argv[++i];
    } else if (argument == "--plot" && hasValue) {
      options.plotFile = argv[++i];
    } else if (argument == "--methods" && hasValue) {
      auto methods = pollendrift::chooseMethods(argv[++i]);
      if (!methods) return std::nullopt;
      options.methods = std::move(*methods);
    } else if (argument.rfind("--", 0) == 0 || !options.datasetDir.empty()) {
      return std::nullopt;
    } else {
      options.datasetDir = argument;
    }
  }
  if (options.datasetDir.empty()) return std::nullopt;
  return options;
}

bool writePlot(const std::string& file, const cv::Mat& plot) {
  // Written whole: cv::imwrite would write into the file itself.
  const bool saved = pollendrift::writeImageFile(file, plot);
  if (!saved) std::cout << "pollendrift-eval: cannot write plot " << file << std::endl;
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pollendrift;
  const std::optional<Options> options = parseArguments(argc, argv);
  if (!options) {
    printUsage(argv[0]);
    return 1;
  }
  // Our own one-line reports say what went wrong; OpenCV's warnings would only repeat them.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  // A run takes minutes: output files that cannot be written are found before it starts.
  if (!options->plotFile.empty() && !checkOutputName(options->plotFile, kPlotOutput)) return 1;
  // (Without creating the file: it is replaced whole at the end, or left as it is.)
  if (!options->csvFile.empty() &&
      (!AtomicFile(options->csvFile).ok() || std::filesystem::is_directory(options->csvFile))) {
    std::cout << "pollendrift-eval: cannot write " << options->csvFile << std::endl;
    return 1;
  }
  const std::optional<std::vector<DatasetPhoto>> photos = listDataset(options->datasetDir);
  if (!photos) return 1;

  std::vector<NamedPhoto> usable;
  int skipped = 0;
  for (const DatasetPhoto& photo : *photos) {
    std::optional<PhotoInput> input = loadPhoto(photo);
    if (input) {
      usable.push_back({photo.name, std::move(*input)});
    } else {
      ++skipped;
    }
  }
  if (usable.empty()) {
    std::cout << "pollendrift-eval: no usable photo in " << options->datasetDir << " (" << skipped
              << " skipped)" << std::endl;
    return 1;
  }

  std::vector<std::string> methodNames;
  for (const EvaluationMethod* method : options->methods) methodNames.push_back(method->name);
  const int methodWidth = methodColumnWidth(methodNames);
  std::cout << resultTableHeader(methodWidth) << std::endl;
  std::vector<MethodResult> results;
  evaluatePhotos(
      usable, options->maxClicks, options->jobs,
      [&](std::vector<MethodResult>& photoResults) {
        for (MethodResult& result : photoResults) {
          std::cout << resultTableLine(result, options->maxClicks, methodWidth) << std::endl;
          results.push_back(std::move(result));
        }
      },
      options->methods);

  const int evaluated = static_cast<int>(usable.size());
  std::cout << "\n"
            << evaluated << " photos evaluated, " << skipped << " skipped, up to "
            << options->maxClicks << " clicks each\n\n";
  const std::vector<MethodSummary> summaries = summarizeResults(results, options->maxClicks);
  printSummaryTable(std::cout, summaries, options->maxClicks);

  bool written = true;
  if (!options->csvFile.empty()) {
    written = writeResultsCsv(options->csvFile, results, options->maxClicks) && written;
  }
  if (!options->plotFile.empty()) {
    written =
        writePlot(options->plotFile, drawIouCurve(summaries, options->maxClicks, evaluated)) &&
        written;
  }
  return written ? 0 : 1;
}
