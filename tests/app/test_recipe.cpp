// The recipes: the classic road's values, the table by name, and a preparation and a click that
// follow the recipe they are given.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>
#include <set>
#include <string>

#include "app/interactive_segmentation.hpp"
#include "app/photo_files.hpp"
#include "app/preparation.hpp"
#include "app/recipe.hpp"
#include "common/global.hpp"
#include "features/spatial_affinity.hpp"
#include "learning/harmonic.hpp"
#include "visualization/label_rendering.hpp"

namespace pollendrift {
namespace {

// A largest absolute difference of 0 means no element differs. Size and type are compared first,
// so when a is empty b is empty too and the norm is skipped.
bool sameMat(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() &&
         (a.empty() || cv::norm(a.reshape(1), b.reshape(1), cv::NORM_INF) == 0);
}

const cv::Mat& coffee() {
  // Read once, on the first call, and then shared by the tests of this process. Copies of a
  // cv::Mat share their pixels, so a test must not write to them.
  static const cv::Mat photo = readPhoto(POLLENDRIFT_SOURCE_DIR "/data/coffee.png");
  return photo;
}

TEST(recipeTable, StartsWithTheClassicRoad) {
  const Recipe& classic = classicRecipe();
  // Compares addresses: the classic recipe has to be the table's first entry itself, not an equal
  // copy.
  EXPECT_EQ(&classic, &recipeTable().front());
  EXPECT_EQ(findRecipe("classic"), &classic);
  // The values of the road whose masks every earlier release gave; changing any changes them.
  EXPECT_EQ(classic.name, "classic");
  // The F suffix matters in these exact comparisons: 0.4 as a double is not equal to 0.4F.
  EXPECT_EQ(classic.segmentationSigma, 0.4F);
  EXPECT_EQ(classic.segmentationK, 100.0F);
  EXPECT_EQ(classic.segmentationMinSize, 100);
  EXPECT_EQ(classic.histogramBinSize, 16);
  EXPECT_EQ(classic.affinity, "histogram-intersection");
  EXPECT_EQ(classic.affinityExponent, 4.0F);
  EXPECT_EQ(classic.affinityScale, 0.5F);
  EXPECT_EQ(classic.propagation, "harmonic");
  EXPECT_EQ(classic.afterPropagation, "none");
}

TEST(recipeTable, EveryRecipeHasItsOwnNameAndOnlyKnownChoices) {
  std::set<std::string> names;
  for (const Recipe& recipe : recipeTable()) {
    // insert gives false in second when the name is already in the set.
    EXPECT_TRUE(names.insert(recipe.name).second) << "two recipes named " << recipe.name;
    // Looking the name up has to lead back to this very entry, which fails for the later of two
    // entries with one name.
    EXPECT_EQ(findRecipe(recipe.name), &recipe);
    EXPECT_TRUE(unknownChoices(recipe).empty()) << recipe.name;
  }
  // Names are matched with their case, and a name without a recipe gives nullptr.
  EXPECT_EQ(findRecipe("Classic"), nullptr);
  EXPECT_EQ(findRecipe(""), nullptr);
}

TEST(recipeTable, UnknownChoicesAreNamed) {
  Recipe recipe;
  recipe.affinity = "cosine";
  recipe.afterPropagation = "grow";
  // The whole vector is compared, so this fixes the wording, the order (affinity before
  // afterPropagation) and that the untouched choices are not reported.
  EXPECT_EQ(unknownChoices(recipe),
            (std::vector<std::string>{"affinity cosine", "afterPropagation grow"}));
  EXPECT_EQ(findAffinity("cosine"), nullptr);
  EXPECT_NE(findPropagation("harmonic"), nullptr);
}

TEST(clicksOnlySetSeeds, OnlyWhenSeedingPropagationAndAfterStepAreTheClassicOnes) {
  EXPECT_TRUE(clicksOnlySetSeeds(classicRecipe()));
  // Dereferenced without a check, so the table must hold a recipe named precise.
  EXPECT_FALSE(clicksOnlySetSeeds(*findRecipe("precise")));
  // Each of the three choices alone is enough to make a click more than a seed.
  for (const auto& change :
       std::vector<void (*)(Recipe&)>{[](Recipe& r) { r.seeding = "split"; },
                                      [](Recipe& r) { r.propagation = "border-prior"; },
                                      [](Recipe& r) { r.afterPropagation = "pixel-step"; }}) {
    // A fresh copy for every change, so that exactly one choice differs from the classic recipe
    // each time.
    Recipe recipe = classicRecipe();
    change(recipe);
    EXPECT_FALSE(clicksOnlySetSeeds(recipe));
  }
}

TEST(preparePhoto, WithoutARecipeIsTheClassicRecipe) {
  const Preparation plain = preparePhoto(coffee());
  const Preparation classic = preparePhoto(coffee(), classicRecipe());
  EXPECT_EQ(plain.recipe.name, "classic");
  // The classic recipe leaves no state behind in the preparation.
  EXPECT_EQ(plain.state, nullptr);
  EXPECT_EQ(plain.m, classic.m);
  EXPECT_TRUE(sameMat(plain.segmentation, classic.segmentation));
  EXPECT_TRUE(sameMat(plain.W, classic.W));
  EXPECT_TRUE(sameMat(plain.contourImage, classic.contourImage));
}

TEST(preparePhoto, FollowsTheRecipesSegmentationConstants) {
  const Preparation classic = preparePhoto(coffee());
  Recipe coarse;
  coarse.segmentationK = 1000.0F;
  const Preparation coarser = preparePhoto(coffee(), coarse);
  // A k of 1000 against the classic 100 has to give strictly fewer segments on the same photo.
  EXPECT_LT(coarser.m, classic.m);
  EXPECT_EQ(coarser.recipe.segmentationK, 1000.0F);

  // No segment is smaller than the recipe's min_size.
  Recipe large;
  large.segmentationMinSize = 2000;
  const Preparation run = preparePhoto(coffee(), large);
  // With a single segment covering the photo, the size check below would say nothing about small
  // segments.
  ASSERT_GT(run.m, 1);
  // Labels run from 1 to m, so the counts need m + 1 places and place 0 stands for no segment.
  std::vector<int> sizes(static_cast<size_t>(run.m) + 1, 0);
  for (auto it = run.segmentation.begin<int>(); it != run.segmentation.end<int>(); ++it) {
    ++sizes[static_cast<size_t>(*it)];
  }
  for (int s = 1; s <= run.m; ++s) EXPECT_GE(sizes[static_cast<size_t>(s)], 2000) << s;
}

TEST(preparePhoto, FollowsTheRecipesHistogramAndAffinityConstants) {
  Recipe recipe;
  // 256 / 64 gives 4 cells per channel and 4 * 4 * 4 = 64 entries per vector, the size expected
  // below. The classic bin size of 16 would give 16 * 16 * 16 = 4096.
  recipe.histogramBinSize = 64;  // 4 cells per channel
  recipe.affinityExponent = 2.0F;
  recipe.affinityScale = 0.25F;
  const Preparation run = preparePhoto(coffee(), recipe);
  ASSERT_GT(run.m, 1);
  ASSERT_EQ(run.featureVectors.size(), static_cast<size_t>(run.m));
  EXPECT_EQ(run.featureVectors.front().size(), 64U);
  // Recomputed from the run's own vectors and adjacency with the exponent and scale written out,
  // so W matches only if the preparation used the recipe's two values.
  const cv::SparseMat expected =
      getSpatial_colorHist(run.featureVectors, run.adjacencyMatrix, 2.0F, 0.25F);
  cv::Mat dense;
  // Copying to a dense matrix fills the pairs that are not stored with 0, which makes it
  // comparable with W.
  expected.copyTo(dense);
  EXPECT_TRUE(sameMat(run.W, dense));
}

TEST(preparePhotoDeathTest, ARecipeWithAnUnknownChoiceEndsWithOneLine) {
  Recipe recipe;
  recipe.name = "typo";
  recipe.affinity = "histogram-intersections";
  // The statement runs in a child process, so its exit does not end the test program. GoogleTest
  // matches the pattern against the child's standard error only.
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());  // let the death test see the message
        preparePhoto(coffee(), recipe);
      },
      testing::ExitedWithCode(1),
      "preparePhoto: the recipe typo names an unknown affinity histogram-intersections");
}

// Two segments side by side, linked with affinity 1, prepared the way the window starts.
std::unique_ptr<ImIntSeg> twoSegmentRecord(const Recipe& recipe) {
  auto record = std::make_unique<ImIntSeg>();
  // Columns 0 and 1 are segment 1, columns 2 and 3 segment 2, so a click at (0, 0) seeds segment
  // 1.
  record->segmentation = cv::Mat(2, 4, CV_32S, cv::Scalar(1));
  record->segmentation.colRange(2, 4).setTo(2);
  record->image = cv::Mat(2, 4, CV_8UC3, cv::Scalar(10, 20, 30));
  record->contourImage = record->image.clone();
  // Shares its pixels with contourImage until a click gives it an overlay of its own. image is
  // kept apart by the clone above.
  record->labelsOnContourImage = record->contourImage;
  record->W = (cv::Mat_<float>(2, 2) << 0, 1, 1, 0);
  // One row per segment in both matrices; fLabels has one column per class. All zeros stand for a
  // record without clicks.
  record->Labels = cv::Mat::zeros(2, 1, CV_32S);
  record->fLabels = cv::Mat::zeros(2, 2, CV_32F);
  record->numOfClasses = 2;
  record->recipe = recipe;
  return record;
}

TEST(applyClick, PropagatesThroughTheRecordsRecipe) {
  const std::unique_ptr<ImIntSeg> record = twoSegmentRecord(classicRecipe());
  ASSERT_TRUE(applyClick(*record, cv::EVENT_LBUTTONDOWN, 0, 0));
  // The expected soft labels are computed from Labels as the click left them, so this checks the
  // propagation step and not which segment was seeded.
  EXPECT_TRUE(sameMat(record->fLabels, harmonicSemiSupervised(record->W, record->Labels, 2)));
  // With the after step "none" there is no pixel mask, and currentMask has to come from the
  // segments' soft labels, as the next line checks.
  EXPECT_TRUE(record->pixelMask.empty());
  EXPECT_TRUE(sameMat(currentMask(*record), labelsToMask(record->segmentation, record->fLabels)));
}

TEST(applyClickDeathTest, ARecordWhoseRecipeNamesAnUnknownPropagationEndsWithOneLine) {
  Recipe recipe;
  recipe.name = "typo";
  recipe.propagation = "random-walk";
  const std::unique_ptr<ImIntSeg> record = twoSegmentRecord(recipe);
  // The failing click happens in the child process, so the parent's record is still without clicks
  // for the last check.
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        applyClick(*record, cv::EVENT_LBUTTONDOWN, 0, 0);
      },
      testing::ExitedWithCode(1),
      "applyClick: the recipe typo names an unknown propagation random-walk");
  // An event that seeds nothing never reaches the propagation.
  EXPECT_FALSE(applyClick(*record, cv::EVENT_MOUSEMOVE, 0, 0));
}

TEST(makeImIntSeg, HoldsThePreparationsRecipe) {
  Recipe recipe;
  recipe.name = "coarse";
  recipe.segmentationK = 1000.0F;
  const Preparation run = preparePhoto(coffee(), recipe);
  const std::unique_ptr<ImIntSeg> record = makeImIntSeg(run);
  EXPECT_EQ(record->recipe.name, "coarse");
  EXPECT_EQ(record->recipe.segmentationK, 1000.0F);
  // Compares the pointers: the record has to refer to the same state as the preparation it was
  // made from.
  EXPECT_EQ(record->state, run.state);
}

}  // namespace
}  // namespace pollendrift
