/*
 * Checks the evaluation from one photo up to the finished program. The photos are synthetic disks
 * painted over a ground truth drawn first, so the expected scores follow from known geometry. Most
 * tests call the library in process and compare methods, their order and their scores; the last
 * one writes a small dataset to disk, starts the executable and judges it by its output, exit
 * status, CSV and plot. Positions in the results carry meaning: without a chosen list they are
 * pollendrift, grabcut, oracle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "app/recipe.hpp"
#include "eval/click_protocol.hpp"
#include "eval/methods.hpp"
#include "support/files_and_commands.hpp"

namespace pollendrift {
namespace {

namespace fs = std::filesystem;

// A textured orange disk on a textured blue background: per-pixel noise and a fine checker
// pattern in both, so that neither region is flat, but their colours never meet.
NamedPhoto texturedDisk(int size, int radius, uint64_t seed) {
  // The same seed gives the same noise and so the same photo, which keeps the score limits below
  // repeatable.
  cv::RNG rng(seed);
  cv::Mat image(size, size, CV_8UC3);
  cv::Mat truth(size, size, CV_8UC1, cv::Scalar(kBackgroundValue));
  cv::circle(truth, {size / 2, size / 2}, radius, cv::Scalar(kObjectValue), cv::FILLED);
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      const bool object = truth.at<unsigned char>(r, c) == kObjectValue;
      // The checker squares are 3 x 3 pixels and add 0 or 30: pixel (4, 7) gives 1 + 2 = 3, which
      // is odd, so 30.
      const int checker = ((r / 3 + c / 3) % 2) * 30;
      // Values are in OpenCV's blue, green, red order. Blue alone separates the regions: 30 in the
      // disk against at least 190 outside, a gap of more than 13 standard deviations of the noise
      // added below.
      const cv::Vec3i base = object ? cv::Vec3i(30, 120 + checker, 220)
                                    : cv::Vec3i(190 + checker / 2, 90, 40 + checker);
      cv::Vec3b& pixel = image.at<cv::Vec3b>(r, c);
      for (int ch = 0; ch < 3; ++ch) {
        // The disk's red base is 220, so noise above 35 would pass 255; saturating clamps it
        // there, where a plain cast could wrap it to a dark value.
        pixel[ch] = cv::saturate_cast<unsigned char>(base[ch] + rng.gaussian(12.0));
      }
    }
  }
  return {"disk", {image, truth}};
}

// The best score over all clicks, not the last one, because a later click can lower the overlap.
// The result must hold at least one score, since the maximum is dereferenced unchecked.
double bestIou(const MethodResult& result) {
  return *std::max_element(result.iou.begin(), result.iou.end());
}

TEST(evaluatePhoto, AllThreeMethodsSeparateATexturedDisk) {
  const NamedPhoto photo = texturedDisk(120, 36, 7);
  const std::vector<MethodResult> results = evaluatePhoto(photo.name, photo.input, 10);
  // An assertion that stops the test, because the next lines index the first three results.
  ASSERT_EQ(results.size(), 3u);
  const MethodResult& pollendrift = results[0];
  const MethodResult& grabcut = results[1];
  const MethodResult& oracle = results[2];
  EXPECT_EQ(pollendrift.method, "pollendrift");
  EXPECT_EQ(grabcut.method, "grabcut");
  EXPECT_EQ(oracle.method, "oracle");
  for (const MethodResult& r : results) {
    EXPECT_EQ(r.image, "disk");
    EXPECT_EQ(r.iou.size(), 10u);
  }

  EXPECT_GT(pollendrift.m, 1);
  EXPECT_EQ(oracle.m, pollendrift.m);  // the same superpixels
  EXPECT_GE(pollendrift.prepSeconds, 0.0);
  EXPECT_FALSE(pollendrift.clickSeconds.empty());
  EXPECT_GE(bestIou(pollendrift), 0.9);
  // The best score above could come from the tenth click alone; the strict bound asks for 0.90 to
  // be reached earlier.
  EXPECT_LT(numberOfClicks(pollendrift.iou, 0.90, 10), 10);

  // GrabCut works on pixels, not superpixels, and -1 marks that the count does not apply.
  EXPECT_EQ(grabcut.m, -1);
  EXPECT_GE(bestIou(grabcut), 0.9);

  EXPECT_TRUE(oracle.clickFree);
  EXPECT_TRUE(oracle.clickSeconds.empty());
  EXPECT_GE(oracle.iou.front(), 0.9);
  // The oracle has one score, repeated for every click count so that its list is as long as the
  // others and its curve is level. Exact comparison fits here because it is one value copied.
  EXPECT_EQ(std::count(oracle.iou.begin(), oracle.iou.end(), oracle.iou.front()), 10);
}

TEST(methodTable, TheThreeMethodsThenEveryOtherRecipe) {
  const std::vector<EvaluationMethod>& table = methodTable();
  // The classic recipe is the method pollendrift itself, so only grabcut and oracle come on top of
  // the recipes: four recipes would make six methods.
  ASSERT_EQ(table.size(), 2 + recipeTable().size());
  EXPECT_EQ(table[0].name, "pollendrift");
  EXPECT_EQ(table[1].name, "grabcut");
  EXPECT_EQ(table[2].name, "oracle");
  EXPECT_FALSE(table[2].click);  // the ceiling needs no click
  for (const Recipe& recipe : recipeTable()) {
    const std::string name = methodNameOf(recipe);
    EXPECT_EQ(name, recipe.name == "classic" ? "pollendrift" : "pollendrift-" + recipe.name);
    EXPECT_TRUE(methodPosition(name).has_value()) << name;
  }
  std::vector<std::string> defaults;
  for (const EvaluationMethod* method : defaultMethods()) defaults.push_back(method->name);
  // Further recipes are offered by name but stay out of a run that names no methods.
  EXPECT_EQ(defaults, (std::vector<std::string>{"pollendrift", "grabcut", "oracle"}));
}

// A repeated name keeps its first place, a trailing comma leaves an empty name that is refused,
// and case matters, so "Oracle" is unknown.
TEST(chooseMethods, NamesInTheirOrderOnceEachAndOneLineForAnUnknownName) {
  const struct {
    std::string list;
    std::vector<std::string> names;  // empty: refused
  } cases[] = {
      {"pollendrift,oracle", {"pollendrift", "oracle"}},
      {"oracle,pollendrift,oracle", {"oracle", "pollendrift"}},
      {"grabcut", {"grabcut"}},
      {"pollendrift,watershed", {}},
      {"", {}},
      {"pollendrift,", {}},
      {"Oracle", {}},
  };
  for (const auto& c : cases) {
    // Capturing surrounds just the call, so each case sees its own output and failure messages
    // still reach the console.
    testing::internal::CaptureStdout();
    const auto methods = chooseMethods(c.list);
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.names.empty()) {
      EXPECT_FALSE(methods) << c.list;
      EXPECT_EQ(out.rfind("pollendrift-eval: unknown method ", 0), 0u) << out;
      // One unknown name refuses the whole list, even beside a valid one, and costs exactly one
      // line.
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
      EXPECT_NE(out.find("known: pollendrift, grabcut, oracle"), std::string::npos) << out;
      continue;
    }
    // Stops the test on a refusal, since the result is dereferenced below.
    ASSERT_TRUE(methods) << c.list << ": " << out;
    EXPECT_EQ(out, "");
    std::vector<std::string> names;
    for (const EvaluationMethod* method : *methods) names.push_back(method->name);
    EXPECT_EQ(names, c.names) << c.list;
  }
}

// Running the oracle first reverses the default order, so a score that depended on what ran before
// it would differ here.
TEST(evaluatePhoto, ChosenMethodsInTheirOrderScoreAsInTheDefaultRun) {
  const NamedPhoto photo = texturedDisk(80, 24, 5);
  const std::vector<MethodResult> all = evaluatePhoto(photo.name, photo.input, 4);
  const std::vector<MethodResult> chosen =
      evaluatePhoto(photo.name, photo.input, 4, *chooseMethods("oracle,pollendrift"));
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].method, "oracle");
  EXPECT_EQ(chosen[1].method, "pollendrift");
  // The scores are compared exactly: choosing or reordering methods must not change a single bit
  // of them.
  EXPECT_EQ(chosen[0].iou, all[2].iou);
  EXPECT_EQ(chosen[0].m, all[2].m);
  EXPECT_EQ(chosen[1].iou, all[0].iou);
  EXPECT_EQ(chosen[1].m, all[0].m);
  // The preparation the oracle made first still counts as the pollendrift start's own.
  EXPECT_GT(chosen[1].prepSeconds, 0.0);
}

TEST(evaluatePhotos, ResultsArriveInPhotoOrderWhateverTheJobs) {
  std::vector<NamedPhoto> photos;
  for (int i = 0; i < 3; ++i) {
    // Radius and seed both vary, so the three photos differ in shape and in noise.
    NamedPhoto photo = texturedDisk(60, 18 + i, 11 + i);
    photo.name = "p" + std::to_string(i);
    photos.push_back(std::move(photo));
  }
  for (int jobs : {1, 3}) {
    std::vector<std::string> order;
    // The callback appends without a lock, so it relies on evaluatePhotos never running two
    // callbacks at once. With three jobs the photos may finish in any order, yet must be delivered
    // as listed.
    evaluatePhotos(photos, 2, jobs, [&](std::vector<MethodResult>& results) {
      for (const MethodResult& r : results) order.push_back(r.image + "/" + r.method);
    });
    EXPECT_EQ(order, (std::vector<std::string>{"p0/pollendrift", "p0/grabcut", "p0/oracle",
                                               "p1/pollendrift", "p1/grabcut", "p1/oracle",
                                               "p2/pollendrift", "p2/grabcut", "p2/oracle"}))
        << jobs << " jobs";
  }
}

// Runs the program, returning its standard output and exit status.
std::pair<std::string, int> runEval(const std::string& arguments) {
  int status = -1;
  std::string out =
      testing_support::runCommand(std::string(POLLENDRIFT_EVAL_EXE) + " " + arguments, &status);
  return {out, status};
}

// Counts lines that begin with the text; a match further along a line does not count.
int countLines(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  int count = 0;
  for (std::string line; std::getline(in, line);) count += line.rfind(start, 0) == 0 ? 1 : 0;
  return count;
}

TEST(pollendriftEval, RunsADatasetSkipsBadPhotosAndWritesCsvAndPlot) {
  const fs::path dir = fs::path(POLLENDRIFT_BINARY_DIR) / "test_eval_tmp" / "dataset";
  // Leftovers of an aborted run would change the photo counts, so the folder is emptied first.
  fs::remove_all(dir);
  fs::create_directories(dir / "images");
  fs::create_directories(dir / "masks");
  const NamedPhoto photo = texturedDisk(60, 18, 3);
  // Only a and b are usable; nomask gets no mask, and small gets one cropped to a quarter of the
  // photo.
  for (const char* name : {"a", "b", "nomask", "small"}) {
    cv::imwrite((dir / "images" / (std::string(name) + ".png")).string(), photo.input.image);
  }
  cv::imwrite((dir / "masks" / "a.png").string(), photo.input.groundTruth);
  cv::imwrite((dir / "masks" / "b.png").string(), photo.input.groundTruth);
  cv::imwrite((dir / "masks" / "broken.png").string(), photo.input.groundTruth);
  cv::imwrite((dir / "masks" / "small.png").string(),
              photo.input.groundTruth(cv::Rect(0, 0, 30, 30)));
  // This photo does have a mask, so it is skipped for failing to decode and not for lacking its
  // truth.
  std::ofstream(dir / "images" / "broken.jpg") << "no jpeg";
  const fs::path csv = dir / "r.csv", plot = dir / "curve.png";

  const auto [out, status] = runEval(dir.string() + " --max-clicks 3 --jobs 2 --csv " +
                                     csv.string() + " --plot " + plot.string());
  // Skipped photos are reported but do not fail the run. The three are two loadPhoto lines and one
  // readPhoto line.
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(countLines(out, "loadPhoto: "), 2) << out;
  EXPECT_EQ(countLines(out, "loadPhoto: nomask: no mask"), 1);
  EXPECT_EQ(countLines(out, "loadPhoto: small: mask is 30x30 but the image 60x60"), 1);
  EXPECT_EQ(countLines(out, "readPhoto: "), 1);
  EXPECT_NE(out.find("2 photos evaluated, 3 skipped, up to 3 clicks each"), std::string::npos);
  for (const char* method : {"pollendrift", "grabcut", "oracle"}) {
    EXPECT_EQ(countLines(out, method), 3) << method;  // two photo lines and one summary line
  }
  std::ifstream in(csv);
  std::string line;
  int rows = 0;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "method,image,m,noc85,noc90,iou1,iou3,iou5,iou10,prep_s,click_s");
  while (std::getline(in, line)) ++rows;
  // Two photos times three methods.
  EXPECT_EQ(rows, 6);
  const cv::Mat curve = cv::imread(plot.string());
  EXPECT_FALSE(curve.empty());

  const auto [missingOut, missingStatus] = runEval((dir / "nowhere").string());
  EXPECT_EQ(missingStatus, 1);
  EXPECT_EQ(missingOut, "listDataset: no folder " + (dir / "nowhere" / "images").string() + "\n");
  // Output files that cannot be written stop the run before it starts.
  const auto [csvOut, csvStatus] =
      runEval(dir.string() + " --csv " + (dir / "no" / "r.csv").string());
  EXPECT_EQ(csvStatus, 1);
  EXPECT_EQ(csvOut, "pollendrift-eval: cannot write " + (dir / "no" / "r.csv").string() + "\n");
  const auto [plotOut, plotStatus] = runEval(dir.string() + " --plot " + (dir / "c.foo").string());
  EXPECT_EQ(plotStatus, 1);
  EXPECT_EQ(countLines(plotOut,
                       "checkOutputName: no image format to write a colour plot for the "
                       "extension of "),
            1)
      << plotOut;
  // The result table's heading starts with "method ", so its absence shows that the run stopped
  // before printing results.
  EXPECT_EQ(countLines(plotOut, "method "), 0);
  // Two of the methods: their rows only, under the same header.
  const auto [twoOut, twoStatus] =
      runEval(dir.string() + " --max-clicks 2 --methods pollendrift,oracle --csv " + csv.string());
  EXPECT_EQ(twoStatus, 0) << twoOut;
  EXPECT_EQ(countLines(twoOut, "grabcut"), 0) << twoOut;
  EXPECT_EQ(countLines(twoOut, "oracle"), 3) << twoOut;
  std::ifstream twoCsv(csv);
  std::vector<std::string> twoLines;
  for (std::string row; std::getline(twoCsv, row);) twoLines.push_back(row);
  // One header and two methods for each of two photos; the six rows of the first run, written to
  // the same path, are gone.
  ASSERT_EQ(twoLines.size(), 5u);
  EXPECT_EQ(twoLines[0], "method,image,m,noc85,noc90,iou1,iou3,iou5,iou10,prep_s,click_s");
  EXPECT_EQ(twoLines[1].rfind("pollendrift,a,", 0), 0u) << twoLines[1];
  EXPECT_EQ(twoLines[2].rfind("oracle,a,", 0), 0u) << twoLines[2];
  const auto [unknownOut, unknownStatus] = runEval(dir.string() + " --methods pollendrift,nope");
  EXPECT_EQ(unknownStatus, 1);
  EXPECT_EQ(countLines(unknownOut, "pollendrift-eval: unknown method nope; known: "), 1)
      << unknownOut;
  EXPECT_EQ(countLines(unknownOut, "method "), 0);
  // Zero clicks is out of range and answered with the usage text.
  const auto [usageOut, usageStatus] = runEval(dir.string() + " --max-clicks 0");
  EXPECT_EQ(usageStatus, 1);
  EXPECT_EQ(countLines(usageOut, "usage: "), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pollendrift
