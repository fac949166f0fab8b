#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "eval/click_protocol.hpp"
#include "eval/methods.hpp"
#include "support/files_and_commands.hpp"

namespace pollendrift {
namespace {

namespace fs = std::filesystem;

// A textured orange disk on a textured blue background: per-pixel noise and a fine checker
// pattern in both, so that neither region is flat, but their colours never meet.
NamedPhoto texturedDisk(int size, int radius, uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat image(size, size, CV_8UC3);
  cv::Mat truth(size, size, CV_8UC1, cv::Scalar(kBackgroundValue));
  cv::circle(truth, {size / 2, size / 2}, radius, cv::Scalar(kObjectValue), cv::FILLED);
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      const bool object = truth.at<unsigned char>(r, c) == kObjectValue;
      const int checker = ((r / 3 + c / 3) % 2) * 30;
      const cv::Vec3i base = object ? cv::Vec3i(30, 120 + checker, 220)
                                    : cv::Vec3i(190 + checker / 2, 90, 40 + checker);
      cv::Vec3b& pixel = image.at<cv::Vec3b>(r, c);
      for (int ch = 0; ch < 3; ++ch) {
        pixel[ch] = cv::saturate_cast<unsigned char>(base[ch] + rng.gaussian(12.0));
      }
    }
  }
  return {"disk", {image, truth}};
}

double bestIou(const MethodResult& result) {
  return *std::max_element(result.iou.begin(), result.iou.end());
}

TEST(evaluatePhoto, AllThreeMethodsSeparateATexturedDisk) {
  const NamedPhoto photo = texturedDisk(120, 36, 7);
  const std::vector<MethodResult> results = evaluatePhoto(photo.name, photo.input, 10);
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
  EXPECT_LT(numberOfClicks(pollendrift.iou, 0.90, 10), 10);

  EXPECT_EQ(grabcut.m, -1);
  EXPECT_GE(bestIou(grabcut), 0.9);

  EXPECT_TRUE(oracle.clickFree);
  EXPECT_TRUE(oracle.clickSeconds.empty());
  EXPECT_GE(oracle.iou.front(), 0.9);
  EXPECT_EQ(std::count(oracle.iou.begin(), oracle.iou.end(), oracle.iou.front()), 10);
}

TEST(evaluatePhotos, ResultsArriveInPhotoOrderWhateverTheJobs) {
  std::vector<NamedPhoto> photos;
  for (int i = 0; i < 3; ++i) {
    NamedPhoto photo = texturedDisk(60, 18 + i, 11 + i);
    photo.name = "p" + std::to_string(i);
    photos.push_back(std::move(photo));
  }
  for (int jobs : {1, 3}) {
    std::vector<std::string> order;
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

int countLines(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  int count = 0;
  for (std::string line; std::getline(in, line);) count += line.rfind(start, 0) == 0 ? 1 : 0;
  return count;
}

TEST(pollendriftEval, RunsADatasetSkipsBadPhotosAndWritesCsvAndPlot) {
  const fs::path dir = fs::path(POLLENDRIFT_BINARY_DIR) / "test_eval_tmp" / "dataset";
  fs::remove_all(dir);
  fs::create_directories(dir / "images");
  fs::create_directories(dir / "masks");
  const NamedPhoto photo = texturedDisk(60, 18, 3);
  for (const char* name : {"a", "b", "nomask", "small"}) {
    cv::imwrite((dir / "images" / (std::string(name) + ".png")).string(), photo.input.image);
  }
  cv::imwrite((dir / "masks" / "a.png").string(), photo.input.groundTruth);
  cv::imwrite((dir / "masks" / "b.png").string(), photo.input.groundTruth);
  cv::imwrite((dir / "masks" / "broken.png").string(), photo.input.groundTruth);
  cv::imwrite((dir / "masks" / "small.png").string(),
              photo.input.groundTruth(cv::Rect(0, 0, 30, 30)));
  std::ofstream(dir / "images" / "broken.jpg") << "no jpeg";
  const fs::path csv = dir / "r.csv", plot = dir / "curve.png";

  const auto [out, status] = runEval(dir.string() + " --max-clicks 3 --jobs 2 --csv " +
                                     csv.string() + " --plot " + plot.string());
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
  EXPECT_EQ(countLines(plotOut, "checkOutputName: "), 1) << plotOut;
  EXPECT_EQ(countLines(plotOut, "method "), 0);
  const auto [usageOut, usageStatus] = runEval(dir.string() + " --max-clicks 0");
  EXPECT_EQ(usageStatus, 1);
  EXPECT_EQ(countLines(usageOut, "usage: "), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pollendrift
