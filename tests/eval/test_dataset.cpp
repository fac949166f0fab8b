/*
 * Tests how a dataset folder is read: listDataset pairs each image with the path of its mask, and
 * loadPhoto then reads one such pair or rejects it. Both report a failure as an empty optional and
 * one line on standard output, so the tests capture that output along with the result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "eval/dataset.hpp"
#include "support/captured_output.hpp"

namespace pollendrift {
namespace {

namespace fs = std::filesystem;

using testing_support::captured;
using testing_support::linesOf;
using testing_support::TempFolder;

TEST(listDataset, SortedImagesWithTheirMaskPathsAndOneLineForAMissingFolder) {
  TempFolder folder("list");
  fs::create_directories(folder.path() / "images");
  // The files hold no image data, so listing goes by the extension, in either case; notes.txt is
  // left out. They are created out of order to show the sorting.
  for (const char* name : {"b.jpg", "a.PNG", "notes.txt"}) {
    std::ofstream(folder.path() / "images" / name) << "x";
  }
  const auto photos = listDataset(folder.path().string());
  ASSERT_TRUE(photos);
  ASSERT_EQ(photos->size(), 2u);
  EXPECT_EQ((*photos)[0].name, "a");
  EXPECT_EQ((*photos)[1].name, "b");
  // The masks folder was never created: listing only builds the path, and a missing mask shows up
  // in loadPhoto.
  EXPECT_EQ((*photos)[1].maskPath, (folder.path() / "masks" / "b.png").string());

  std::optional<std::vector<DatasetPhoto>> missing;
  const std::string out = captured([&] { missing = listDataset((folder.path() / "no").string()); });
  EXPECT_FALSE(missing);
  EXPECT_EQ(out, "listDataset: no folder " + (folder.path() / "no" / "images").string() + "\n");
}

TEST(loadPhoto, UnusablePhotosAreSkippedWithOneLineEach) {
  TempFolder folder("load");
  const fs::path& dir = folder.path();
  const cv::Mat image(8, 10, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::Mat mask(8, 10, CV_8UC1, cv::Scalar(0));
  mask(cv::Rect(2, 2, 4, 4)).setTo(255);
  cv::imwrite((dir / "ok.png").string(), image);
  cv::imwrite((dir / "ok_mask.png").string(), mask);
  // The 5x5 cut still contains object pixels, so its size is the only thing wrong with it.
  cv::imwrite((dir / "small_mask.png").string(), mask(cv::Rect(0, 0, 5, 5)));
  cv::imwrite((dir / "empty_mask.png").string(), cv::Mat::zeros(8, 10, CV_8UC1));
  std::ofstream(dir / "broken.jpg") << "not a jpeg";

  const auto ok = loadPhoto({"ok", (dir / "ok.png").string(), (dir / "ok_mask.png").string()});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->image.type(), CV_8UC3);
  EXPECT_EQ(ok->groundTruth.type(), CV_8UC1);
  // PNG is lossless, so the mask must come back pixel for pixel.
  EXPECT_EQ(cv::countNonZero(ok->groundTruth != mask), 0);

  const struct {
    DatasetPhoto photo;
    std::string why;
  } cases[] = {
      {{"nomask", (dir / "ok.png").string(), (dir / "none.png").string()}, "no mask"},
      {{"small", (dir / "ok.png").string(), (dir / "small_mask.png").string()},
       "mask is 5x5 but the image 10x8"},
      {{"empty", (dir / "ok.png").string(), (dir / "empty_mask.png").string()},
       "mask has no object"},
  };
  for (const auto& c : cases) {
    std::optional<PhotoInput> input;
    const std::string out = captured([&] { input = loadPhoto(c.photo); });
    EXPECT_FALSE(input) << c.photo.name;
    const std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 1u) << out;
    // rfind with position 0 matches only at the start of the line, which leaves the rest of the
    // message free. Sizes read width x height.
    EXPECT_EQ(lines[0].rfind("loadPhoto: " + c.photo.name + ": " + c.why, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(", skipped"), std::string::npos);
  }
  // A damaged photo is reported by the driver's reader, in its one line.
  std::optional<PhotoInput> broken;
  // The mask given here is a good one, so the failure can only come from the photo.
  const std::string out = captured([&] {
    broken = loadPhoto({"broken", (dir / "broken.jpg").string(), (dir / "ok_mask.png").string()});
  });
  EXPECT_FALSE(broken);
  ASSERT_EQ(linesOf(out).size(), 1u) << out;
  EXPECT_EQ(out.rfind("readPhoto: ", 0), 0u) << out;
}

}  // namespace
}  // namespace pollendrift
