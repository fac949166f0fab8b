#include <gtest/gtest.h>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "app/interactive_segmentation.hpp"
#include "app/precise_choices.hpp"
#include "app/precise_recipe.hpp"
#include "app/preparation.hpp"
#include "app/recipe.hpp"

namespace pollendrift {
namespace {

// A textured grey background with a red ellipse in the middle; `truth` gets the ellipse.
cv::Mat ellipsePhoto(cv::Size size, cv::Mat* truth) {
  cv::Mat photo(size, CV_8UC3);
  for (int r = 0; r < size.height; ++r) {
    for (int c = 0; c < size.width; ++c) {
      const int t = (r * 7 + c * 13) % 11;
      photo.at<cv::Vec3b>(r, c) = cv::Vec3b(
          static_cast<uchar>(120 + t), static_cast<uchar>(125 + t), static_cast<uchar>(118 + t));
    }
  }
  cv::Mat object = cv::Mat::zeros(size, CV_8U);
  cv::ellipse(object, cv::Point(size.width / 2, size.height / 2),
              cv::Size(size.width / 4, size.height / 4), 0, 0, 360, cv::Scalar(1), cv::FILLED);
  for (int r = 0; r < size.height; ++r) {
    for (int c = 0; c < size.width; ++c) {
      const int t = (r * 5 + c * 3) % 9;
      if (object.at<uchar>(r, c) != 0) {
        photo.at<cv::Vec3b>(r, c) = cv::Vec3b(
            static_cast<uchar>(30 + t), static_cast<uchar>(40 + t), static_cast<uchar>(200 + t));
      }
    }
  }
  if (truth != nullptr) *truth = object;
  return photo;
}

double iou(const cv::Mat& a, const cv::Mat& b) {
  const int both = cv::countNonZero(a & b);
  const int either = cv::countNonZero(a | b);
  return either == 0 ? 1.0 : static_cast<double>(both) / either;
}

TEST(preciseClick, BorderPullTurnsALoneObjectSeedIntoTheObject) {
  cv::Mat truth;
  const cv::Mat photo = ellipsePhoto(cv::Size(96, 72), &truth);
  PreciseSettings settings;
  PreciseState state = preparePrecise(photo, settings);
  ASSERT_GT(state.m, 2);
  ASSERT_TRUE(preciseClick(state, 1, 48, 36));
  ASSERT_EQ(state.mask.type(), CV_8UC1);
  EXPECT_GT(iou(state.mask, truth), 0.9);

  // Without the pull nothing holds the seed back: the whole photo becomes object.
  settings.borderPull = 0.0;
  PreciseState unpulled = preparePrecise(photo, settings);
  ASSERT_TRUE(preciseClick(unpulled, 1, 48, 36));
  EXPECT_EQ(cv::countNonZero(unpulled.mask), photo.rows * photo.cols);
}

TEST(preciseClick, ClickOfTheOtherClassSplitsAlongTheColourEdge) {
  // Red left of column 30, blue from there on; a huge scale constant keeps it one superpixel.
  cv::Mat photo(40, 60, CV_8UC3, cv::Scalar(40, 40, 160));
  photo.colRange(30, 60).setTo(cv::Scalar(160, 40, 40));
  PreciseSettings settings;
  settings.k = 1e9F;
  PreciseState state = preparePrecise(photo, settings);
  ASSERT_EQ(state.m, 1);
  ASSERT_TRUE(preciseClick(state, 1, 5, 20));
  const PreciseState beforeSplit = state;  // what an undo would go back to
  // The second click lies nearer to the first (column 5) than to the edge: a split at the
  // halfway point would cut at column 22, the edge keeps it at 30.
  ASSERT_TRUE(preciseClick(state, 2, 40, 20));
  ASSERT_EQ(state.m, 2);
  for (int r = 0; r < photo.rows; ++r) {
    for (int c = 0; c < photo.cols; ++c) {
      ASSERT_EQ(state.segmentation.at<int>(r, c), c < 30 ? 1 : 2) << r << "," << c;
    }
  }
  // The graph still solves: one link between the parts, both seeded, the mask on the left.
  ASSERT_EQ(state.links[0].size(), 1U);
  ASSERT_EQ(state.links[1].size(), 1U);
  EXPECT_EQ(state.links[0][0].node, 1);
  EXPECT_EQ(state.links[0][0].pairs, 40);
  EXPECT_DOUBLE_EQ(state.links[0][0].weight, state.links[1][0].weight);
  EXPECT_EQ(state.histograms[0].total + state.histograms[1].total, 40 * 60);
  EXPECT_EQ(state.seeds, (std::vector<int>{1, 2}));
  EXPECT_EQ(state.score, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(cv::countNonZero(state.mask.colRange(0, 30)), 40 * 30);
  EXPECT_EQ(cv::countNonZero(state.mask.colRange(30, 60)), 0);
  // The view shows the new boundary; the copy taken before the split still has one superpixel.
  EXPECT_NE(state.contourImage.at<cv::Vec3b>(20, 30), photo.at<cv::Vec3b>(20, 30));
  EXPECT_EQ(beforeSplit.m, 1);
  EXPECT_EQ(cv::countNonZero(beforeSplit.segmentation != 1), 0);
  EXPECT_EQ(beforeSplit.contourImage.at<cv::Vec3b>(20, 30), photo.at<cv::Vec3b>(20, 30));

  // Replaying the clicks from the prepared state gives the same graph.
  PreciseState replay = preparePrecise(photo, settings);
  preciseClick(replay, 1, 5, 20);
  preciseClick(replay, 2, 40, 20);
  EXPECT_EQ(cv::countNonZero(replay.segmentation != state.segmentation), 0);
  EXPECT_EQ(cv::countNonZero(replay.mask != state.mask), 0);

  // Without splitting the click flips the whole superpixel.
  settings.split = false;
  PreciseState flipped = preparePrecise(photo, settings);
  preciseClick(flipped, 1, 5, 20);
  preciseClick(flipped, 2, 40, 20);
  EXPECT_EQ(flipped.m, 1);
  EXPECT_EQ(cv::countNonZero(flipped.mask), 0);
}

TEST(preciseClick, EnlargedPhotoGivesTheSameMaskEnlarged) {
  cv::Mat truth;
  const cv::Mat photo = ellipsePhoto(cv::Size(96, 72), &truth);
  cv::Mat enlarged;
  cv::resize(photo, enlarged, cv::Size(192, 144), 0, 0, cv::INTER_NEAREST);
  PreciseSettings settings;
  settings.workingPixels = 96 * 72;
  PreciseState native = preparePrecise(photo, settings);
  PreciseState big = preparePrecise(enlarged, settings);
  EXPECT_EQ(big.m, native.m);
  const std::vector<std::pair<int, cv::Point>> clicks = {
      {1, {48, 36}}, {2, {10, 10}}, {1, {40, 30}}};
  for (const auto& [seed, at] : clicks) {
    ASSERT_TRUE(preciseClick(native, seed, at.x, at.y));
    ASSERT_TRUE(preciseClick(big, seed, 2 * at.x, 2 * at.y));
  }
  cv::Mat expected;
  cv::resize(native.mask, expected, big.mask.size(), 0, 0, cv::INTER_NEAREST);
  // Differences only along the boundary: within 4 pixels of an edge of the expected mask.
  cv::Mat edge, nearEdge;
  cv::morphologyEx(expected, edge, cv::MORPH_GRADIENT, cv::Mat());
  cv::dilate(edge, nearEdge, cv::Mat(), cv::Point(-1, -1), 4);
  const cv::Mat differs = big.mask != expected;
  EXPECT_EQ(cv::countNonZero(differs & (nearEdge == 0)), 0);
  EXPECT_GT(iou(big.mask, expected), 0.95);
}

TEST(preciseRecipe, ClicksThroughTheRecordFollowTheSplitAndLeaveThePreparationAlone) {
  cv::Mat photo(40, 60, CV_8UC3, cv::Scalar(40, 40, 160));
  photo.colRange(30, 60).setTo(cv::Scalar(160, 40, 40));
  const Recipe* precise = findRecipe("precise");
  ASSERT_NE(precise, nullptr);
  Recipe recipe = *precise;
  recipe.segmentationK = 1e9F;  // one superpixel
  const Preparation run = preparePhoto(photo, recipe);
  ASSERT_EQ(run.m, 1);
  std::unique_ptr<ImIntSeg> record = makeImIntSeg(run);
  ASSERT_TRUE(applyClick(*record, cv::EVENT_LBUTTONDOWN, 5, 20));
  const ImIntSeg beforeSplit = *record;
  ASSERT_TRUE(applyClick(*record, cv::EVENT_RBUTTONDOWN, 40, 20));

  // The record follows the split: two segments, both seeded, W linking them.
  EXPECT_EQ(record->segmentation.at<int>(20, 29), 1);
  EXPECT_EQ(record->segmentation.at<int>(20, 30), 2);
  ASSERT_EQ(record->Labels.rows, 2);
  EXPECT_EQ(record->Labels.at<int>(0), 1);
  EXPECT_EQ(record->Labels.at<int>(1), 2);
  ASSERT_EQ(record->W.size(), cv::Size(2, 2));
  EXPECT_GT(record->W.at<float>(0, 1), 0.0F);
  EXPECT_EQ(record->W.at<float>(0, 1), record->W.at<float>(1, 0));
  ASSERT_EQ(record->fLabels.rows, 2);
  EXPECT_FLOAT_EQ(record->fLabels.at<float>(0, 0), 1.0F);
  EXPECT_FLOAT_EQ(record->fLabels.at<float>(1, 0), 0.0F);
  // The mask is the pixel step's; the window tints it.
  const cv::Mat mask = currentMask(*record);
  ASSERT_EQ(mask.type(), CV_32SC1);
  EXPECT_EQ(cv::countNonZero(mask.colRange(0, 30)), 40 * 30);
  EXPECT_EQ(cv::countNonZero(mask.colRange(30, 60)), 0);
  const cv::Vec3b shown = record->labelsOnContourImage.at<cv::Vec3b>(10, 10);
  const cv::Vec3b under = record->contourImage.at<cv::Vec3b>(10, 10);
  EXPECT_EQ(shown, cv::Vec3b(0, 0, 255));
  EXPECT_EQ(under, photo.at<cv::Vec3b>(10, 10));
  EXPECT_EQ(record->labelsOnContourImage.at<cv::Vec3b>(10, 50), photo.at<cv::Vec3b>(10, 50));

  // Neither the preparation nor the copy taken before the split changed.
  EXPECT_EQ(cv::countNonZero(run.segmentation != 1), 0);
  EXPECT_EQ(dynamic_cast<const PreciseRecipeState&>(*run.state).precise.m, 1);
  EXPECT_TRUE(dynamic_cast<const PreciseRecipeState&>(*run.state).precise.clicks.empty());
  EXPECT_EQ(cv::countNonZero(beforeSplit.segmentation != 1), 0);
  EXPECT_EQ(beforeSplit.Labels.rows, 1);
  EXPECT_EQ(dynamic_cast<const PreciseRecipeState&>(*beforeSplit.state).precise.m, 1);
}

TEST(preciseClick, RefusesWhatIsNoClick) {
  const cv::Mat photo = ellipsePhoto(cv::Size(40, 30), nullptr);
  PreciseState state = preparePrecise(photo);
  struct Case {
    int seed, x, y;
  };
  for (const Case& c :
       std::vector<Case>{{0, 5, 5}, {3, 5, 5}, {1, -1, 5}, {1, 40, 5}, {2, 5, 30}}) {
    EXPECT_FALSE(preciseClick(state, c.seed, c.x, c.y)) << c.seed << " " << c.x << " " << c.y;
  }
  EXPECT_TRUE(state.clicks.empty());
  EXPECT_EQ(cv::countNonZero(state.mask), 0);
  PreciseState none = preparePrecise(cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)));
  EXPECT_EQ(none.m, 0);
  EXPECT_FALSE(preciseClick(none, 1, 2, 2));
}

}  // namespace
}  // namespace pollendrift
