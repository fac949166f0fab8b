/*
 * Checks four drawing helpers on small synthetic pictures whose pixels can be worked out by hand:
 * an object tinted and outlined over a photo, seed dots, scores as grey levels, and a text notice.
 * The object comes from a segment map with scores or from a ready pixel mask, and one test holds
 * both forms to the same result. seeThroughView and softLabelImage return a picture, empty on bad
 * input, while drawSeedDots and drawNotice paint into the one they are given.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "visualization/labelling_views.hpp"

namespace pollendrift {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Row s holds segment s + 1: its class-one score in column 0 and the complement in column 1.
cv::Mat scores(const std::vector<float>& classOne) {
  cv::Mat f(static_cast<int>(classOne.size()), 2, CV_32F);
  for (int s = 0; s < f.rows; ++s) {
    f.at<float>(s, 0) = classOne[s];
    f.at<float>(s, 1) = 1 - classOne[s];
  }
  return f;
}

TEST(seeThroughView, TintsTheMaskHalfAndHalfAndOutlinesIt) {
  // Segment 1 fills columns 0..3 of an 8 x 8 photo, segment 2 columns 4..7.
  cv::Mat segmentation(8, 8, CV_32S, cv::Scalar(2));
  segmentation.colRange(0, 4).setTo(1);
  const cv::Mat photo(8, 8, CV_8UC3, cv::Scalar(100, 50, 20));
  // Half photo, half red: 100 / 2 = 50, 50 / 2 = 25 and (20 + 255) / 2 = 137.5, rounded to 138.
  const cv::Vec3b tinted(50, 25, 138), yellow(0, 255, 255), black(0, 0, 0), plain(100, 50, 20);

  // Score 0.9 puts segment 1 in the object and 0.2 leaves segment 2 out. The edge runs between
  // columns 3 and 4, yellow on the inner side and black on the outer.
  const cv::Mat view =
      seeThroughView(photo, segmentation, scores({0.9F, 0.2F}), cv::Scalar(0, 0, 255), 1);
  ASSERT_EQ(view.type(), CV_8UC3);
  ASSERT_EQ(view.size(), photo.size());
  // Rows 0 and 7 included: the photo's own border is no edge of the object.
  for (int row : {0, 3, 7}) {
    for (int col : {0, 1, 2}) EXPECT_EQ(view.at<cv::Vec3b>(row, col), tinted) << row << "," << col;
    EXPECT_EQ(view.at<cv::Vec3b>(row, 3), yellow) << row;
    EXPECT_EQ(view.at<cv::Vec3b>(row, 4), black) << row;
    for (int col : {5, 6, 7}) EXPECT_EQ(view.at<cv::Vec3b>(row, col), plain) << row << "," << col;
  }
  // A wider outline reaches further into the object.
  const cv::Mat wide =
      seeThroughView(photo, segmentation, scores({0.9F, 0.2F}), cv::Scalar(0, 0, 255), 2);
  // At width 2 the yellow covers columns 2 and 3, while the black line stays one pixel wide at
  // column 4.
  EXPECT_EQ(wide.at<cv::Vec3b>(4, 1), tinted);
  EXPECT_EQ(wide.at<cv::Vec3b>(4, 2), yellow);
  EXPECT_EQ(wide.at<cv::Vec3b>(4, 4), black);
  EXPECT_EQ(wide.at<cv::Vec3b>(4, 5), plain);
  EXPECT_EQ(photo.at<cv::Vec3b>(4, 1), plain) << "the photo itself is never drawn on";
}

TEST(seeThroughView, FollowsTheMaskRuleAtItsBoundaries) {
  // Scores just at, just above and far below the mask's threshold, a NaN, and a segment number
  // without a row: only 0.5 + epsilon is object.
  const std::vector<float> classOne{0.5F, std::nextafter(0.5F, 1.0F), 0.0F, kNaN};
  cv::Mat segmentation(3, 5, CV_32S);
  for (int col = 0; col < 5; ++col) segmentation.col(col).setTo(col + 1);  // 5 has no row
  // On a black photo the black outer line and the untouched photo look alike, so one expected
  // value serves all four columns outside the object.
  const cv::Mat photo(3, 5, CV_8UC3, cv::Scalar(0, 0, 0));
  const cv::Mat view =
      seeThroughView(photo, segmentation, scores(classOne), cv::Scalar(255, 255, 255), 1);
  ASSERT_FALSE(view.empty());
  EXPECT_EQ(view.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 255, 255)) << "object, all outline";
  for (int col : {0, 2, 3, 4}) EXPECT_EQ(view.at<cv::Vec3b>(0, col), cv::Vec3b(0, 0, 0)) << col;

  EXPECT_TRUE(
      seeThroughView(photo, cv::Mat(3, 5, CV_16S, cv::Scalar(1)), scores(classOne), cv::Scalar(), 1)
          .empty());
  EXPECT_TRUE(seeThroughView(photo, segmentation.rowRange(0, 2), scores(classOne), cv::Scalar(), 1)
                  .empty());
}

TEST(seeThroughView, AMaskOfPixelsIsTintedWhereItHoldsTheObjectWhateverTheSegments) {
  // A pixel step's mask: a diagonal cut that no segment boundary follows.
  cv::Mat object(8, 8, CV_8U, cv::Scalar(0));
  // Row r is set in columns 0 to r - 1, and row 0 gets an empty range. In row 5 the object ends at
  // column 4 and column 5 is outside.
  for (int row = 0; row < 8; ++row) object.row(row).colRange(0, row).setTo(1);
  const cv::Mat photo(8, 8, CV_8UC3, cv::Scalar(100, 50, 20));
  const cv::Mat view = seeThroughView(photo, object, cv::Scalar(0, 0, 255), 1);
  ASSERT_EQ(view.size(), photo.size());
  EXPECT_EQ(view.at<cv::Vec3b>(7, 0), cv::Vec3b(50, 25, 138)) << "inside: tinted";
  EXPECT_EQ(view.at<cv::Vec3b>(5, 4), cv::Vec3b(0, 255, 255)) << "object edge: outlined";
  EXPECT_EQ(view.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 0)) << "just outside: black";
  EXPECT_EQ(view.at<cv::Vec3b>(0, 7), cv::Vec3b(100, 50, 20)) << "far outside: the photo";
  // The same picture as the segment form gives for the segments' own mask.
  cv::Mat segmentation(8, 8, CV_32S, cv::Scalar(2));
  segmentation.colRange(0, 4).setTo(1);
  // The comparison gives a mask of 0 and 255, whereas object above holds 0 and 1, so both 1 and
  // 255 have to count as object.
  EXPECT_EQ(
      cv::norm(seeThroughView(photo, segmentation, scores({0.9F, 0.2F}), cv::Scalar(0, 0, 255), 1),
               seeThroughView(photo, segmentation == 1, cv::Scalar(0, 0, 255), 1), cv::NORM_INF),
      0);
  EXPECT_TRUE(seeThroughView(photo, object.rowRange(0, 4), cv::Scalar(), 1).empty());
}

TEST(drawSeedDots, DrawsAClassColouredDotInsideAWhiteAndABlackRing) {
  cv::Mat picture(40, 40, CV_8UC3, cv::Scalar(90, 90, 90));
  // Points are (x, y) while at() takes (row, column). The rings are added outside the radius, so a
  // mark reaches 10 pixels from its centre.
  drawSeedDots(picture, {{cv::Point(20, 20), 1}, {cv::Point(0, 0), 2}}, 6);
  // Radius 6 and rings of 2: class colour to 6, white from 7 to 8, black from 9 to 10.
  EXPECT_EQ(picture.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(picture.at<cv::Vec3b>(20, 24), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(picture.at<cv::Vec3b>(20, 27), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(picture.at<cv::Vec3b>(20 + 9, 20), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(picture.at<cv::Vec3b>(20, 20 + 13), cv::Vec3b(90, 90, 90));
  // A seed at the corner is clipped, not lost.
  EXPECT_EQ(picture.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 96, 0));
  EXPECT_EQ(picture.at<cv::Vec3b>(0, 7), cv::Vec3b(255, 255, 255));

  cv::Mat grey(10, 10, CV_8U, cv::Scalar(7));
  drawSeedDots(grey, {{cv::Point(5, 5), 1}}, 3);
  EXPECT_EQ(cv::countNonZero(grey != 7), 0) << "another picture type is left alone";
}

TEST(softLabelImage, ScalesTheClassOneScoreToGreyLevels) {
  struct Case {
    float f;
    uchar grey;
  };
  // Scores are limited to 0..1, scaled by 255 and rounded: 0.25 gives 63.75 and so 64, 0.5 gives
  // 127.5 and so 128. NaN is expected to become 0.
  const std::vector<Case> cases{{0.0F, 0},  {1.0F, 255}, {0.25F, 64}, {0.5F, 128},
                                {-0.5F, 0}, {2.0F, 255}, {kNaN, 0}};
  cv::Mat segmentation(1, static_cast<int>(cases.size()) + 1, CV_32S);
  std::vector<float> classOne;
  for (size_t k = 0; k < cases.size(); ++k) {
    segmentation.at<int>(0, static_cast<int>(k)) = static_cast<int>(k) + 1;
    classOne.push_back(cases[k].f);
  }
  segmentation.at<int>(0, static_cast<int>(cases.size())) = 99;  // no such segment
  const cv::Mat soft = softLabelImage(segmentation, scores(classOne));
  ASSERT_EQ(soft.type(), CV_8UC1);
  ASSERT_EQ(soft.size(), segmentation.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(soft.at<uchar>(0, static_cast<int>(k)), cases[k].grey) << cases[k].f;
  }
  EXPECT_EQ(soft.at<uchar>(0, static_cast<int>(cases.size())), 0);
  EXPECT_TRUE(softLabelImage(segmentation, cv::Mat(7, 2, CV_64F)).empty());
}

TEST(drawNotice, WritesOnADarkBoxAtTheTopLeftOnly) {
  cv::Mat picture(300, 400, CV_8UC3, cv::Scalar(200, 180, 160));
  drawNotice(picture, "preparing");
  EXPECT_EQ(picture.at<cv::Vec3b>(1, 1), cv::Vec3b(40, 40, 40));
  EXPECT_EQ(picture.at<cv::Vec3b>(299, 399), cv::Vec3b(200, 180, 160));
  // Neither the background nor the box holds a 255, so one found in this strip comes from the
  // lettering. reshape(1) is needed because countNonZero takes a single channel.
  cv::Mat box = picture(cv::Rect(0, 0, 200, 20));
  EXPECT_GT(cv::countNonZero(box.reshape(1) == 255), 0) << "some white letters";
  // The box spans about half the width, never the whole picture.
  EXPECT_EQ(picture.at<cv::Vec3b>(1, 300), cv::Vec3b(200, 180, 160));
  // Column 150 is inside the box and column 300 outside, which brackets its right edge.
  EXPECT_NE(picture.at<cv::Vec3b>(1, 150), cv::Vec3b(200, 180, 160));
}

}  // namespace
}  // namespace pollendrift
