/*
 * Checks the diagnostic views: pictures of label maps, contours, matrices, union-find forests and
 * region adjacency, and the functions that put them in windows. Picture builders are compared
 * pixel by pixel with values worked out by hand or with OpenCV's own drawing, and return an empty
 * matrix for input they refuse. The show functions are judged by their printed text and by
 * windowAutosize, where 1.0 is an autosized window, 0.0 a normal one and a negative value no
 * window. Windows and the std::rand generator are shared by the whole process, so tests close what
 * they open and reseed before comparing colours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "regiongraph/region_adjacency.hpp"
#include "segmentation/synthetic_inputs.hpp"
#include "support/shared_data.hpp"
#include "view_test_support.hpp"
#include "visualization/diagnostic_views.hpp"
#include "visualization/label_rendering.hpp"

namespace pollendrift {
namespace {

// Colour of segment number `segment` after srand(0), from the low eight bits of 255 * r.
cv::Vec3b expectedRandomColour(int segment) {
  // Restarts the process-wide generator, so a caller that cares about the state of std::rand must
  // not call this in between.
  std::srand(0);
  // Three draws belong to each number, used or not: segment 3 skips six draws and takes the
  // seventh to the ninth.
  for (int k = 1; k < segment; ++k) {
    std::rand();
    std::rand();
    std::rand();
  }
  const auto value = [] {
    // The unsigned product wraps around instead of overflowing, and the cast keeps its low byte: a
    // draw of 1 gives 255, a draw of 2 gives 254.
    return static_cast<unsigned char>(255u * static_cast<unsigned>(std::rand()));
  };
  // Separate statements fix the order of the draws as red, green, blue. Inside the constructor
  // call the order of evaluation would not be guaranteed. The result is stored blue first, as
  // OpenCV does.
  const unsigned char red = value();
  const unsigned char green = value();
  const unsigned char blue = value();
  return cv::Vec3b(blue, green, red);
}

TEST(segmentationRandomPicture, EachSegmentGetsItsDrawsAfterSrandZero) {
  // Number 2 is left out on purpose: segment 3 must still get the colour of the third place, not
  // of the second segment found. The 0 and -2 pixels belong to no segment.
  const cv::Mat labels = (cv::Mat_<int>(2, 3) << 1, 1, 3, 0, -2, 3);
  const cv::Mat picture = segmentationRandomPicture(labels);
  ASSERT_EQ(picture.type(), CV_8UC3);
  ASSERT_EQ(picture.size(), labels.size());
  const cv::Vec3b one = expectedRandomColour(1);
  const cv::Vec3b three = expectedRandomColour(3);
  // If both colours were equal, the checks below could not tell a mix-up of the segments.
  EXPECT_NE(one, three);
  EXPECT_EQ(picture.at<cv::Vec3b>(0, 0), one);
  EXPECT_EQ(picture.at<cv::Vec3b>(0, 1), one);
  EXPECT_EQ(picture.at<cv::Vec3b>(0, 2), three);
  EXPECT_EQ(picture.at<cv::Vec3b>(1, 2), three);
  EXPECT_EQ(picture.at<cv::Vec3b>(1, 0), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(picture.at<cv::Vec3b>(1, 1), cv::Vec3b(0, 0, 0));
}

TEST(segmentationRandomPicture, SameColoursOnEveryCallAndRandLeftAfterThreeDrawsPerNumber) {
  const cv::Mat labels = (cv::Mat_<int>(3, 3) << 1, 2, 2, 4, 4, 2, 4, 1, 1);
  const cv::Mat first = segmentationRandomPicture(labels);
  std::srand(12345);  // whatever the generator did in between
  std::rand();
  const cv::Mat second = segmentationRandomPicture(labels);
  // Has to follow the second call directly, because any other draw in between would shift the
  // position being compared.
  const int nextDraw = std::rand();
  EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0.0);

  std::srand(0);
  // The highest number is 4, so twelve draws are used up although 3 does not occur in the map. The
  // thirteenth must be the one seen after the call.
  for (int k = 0; k < 3 * 4; ++k) std::rand();
  EXPECT_EQ(nextDraw, std::rand());
}

TEST(segmentationRandomPicture, LargeSparseNumbersGetTheirPositionalColour) {
  // Number 50000 lies behind 149997 skipped draws, although the map holds just two segments.
  const cv::Mat labels = (cv::Mat_<int>(1, 2) << 2, 50000);
  const cv::Mat picture = segmentationRandomPicture(labels);
  EXPECT_EQ(picture.at<cv::Vec3b>(0, 0), expectedRandomColour(2));
  EXPECT_EQ(picture.at<cv::Vec3b>(0, 1), expectedRandomColour(50000));
}

TEST(segmentationRandomPicture, NonPositiveMapIsBlackAndBadMapsGiveNothing) {
  const cv::Mat labels = (cv::Mat_<int>(2, 2) << 0, -1, -7, 0);
  const cv::Mat picture = segmentationRandomPicture(labels);
  ASSERT_EQ(picture.size(), labels.size());
  // countNonZero takes one channel, so reshape(1) lays the three colour channels side by side; a
  // count of 0 then means black in each of them.
  EXPECT_EQ(cv::countNonZero(picture.reshape(1)), 0);
  EXPECT_TRUE(segmentationRandomPicture(cv::Mat()).empty());
  EXPECT_TRUE(segmentationRandomPicture(cv::Mat(2, 2, CV_8U, cv::Scalar(1))).empty());
}

TEST(showSegmentationRandom, ShowsUnderTheGivenNameOrReports) {
  showSegmentationRandom((cv::Mat_<int>(2, 2) << 1, 2, 2, 1), "random colours");
  EXPECT_EQ(windowAutosize("random colours"), 1.0);
  testing::internal::CaptureStdout();
  // The pixels are never set, which does not matter here: the element type alone gets the map
  // refused.
  showSegmentationRandom(cv::Mat(2, 2, CV_32F), "random refused");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "showSegmentationRandom: the label map should be a non-empty single-channel CV_32S "
            "matrix\n");
  EXPECT_LT(windowAutosize("random refused"), 0.0);
  cv::destroyAllWindows();
}

TEST(particularRegionPicture, RegionWhiteEverythingElseBlack) {
  const cv::Mat labels = (cv::Mat_<int>(2, 3) << 1, 2, 2, 3, 2, 1);
  const cv::Mat picture = particularRegionPicture(labels, 2);
  ASSERT_EQ(picture.type(), CV_8UC3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(picture.at<cv::Vec3b>(y, x),
                labels.at<int>(y, x) == 2 ? cv::Vec3b(255, 255, 255) : cv::Vec3b(0, 0, 0));
  // A number that does not occur is no error; it gives a picture without a white pixel.
  EXPECT_EQ(cv::countNonZero(particularRegionPicture(labels, 9).reshape(1)), 0);
}

TEST(showParticularRegion, PrintsThePixelListAndOpensBothWindows) {
  const cv::Mat labels = (cv::Mat_<int>(2, 3) << 1, 2, 2, 3, 2, 1);
  testing::internal::CaptureStdout();
  showParticularRegion(labels, 2);
  // Pixels are listed as row then column, going through the map row by row.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "List of pixels in the region:\n0 1\n0 2\n1 1\n");
  EXPECT_EQ(windowAutosize("Segmentation"), 1.0);
  EXPECT_EQ(windowAutosize("region 2"), 1.0);

  testing::internal::CaptureStdout();
  // An absent region prints the heading alone, yet its window still opens, named after the number
  // asked for.
  showParticularRegion(labels, 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "List of pixels in the region:\n");
  EXPECT_EQ(windowAutosize("region 7"), 1.0);
  cv::destroyAllWindows();
}

TEST(contoursPicture, ListedPixelsWhiteAndOutsidePixelsPassedOver) {
  // The pairs are row and column. The last three lie above, below and to the right of a 2 x 3
  // picture. Without a check of the column, (0, 3) would land at offset 0 * 3 + 3 = 3, which is
  // pixel (1, 0) and is expected to be black.
  const std::vector<std::pair<int, int>> contours = {{0, 0}, {1, 2}, {-1, 0}, {2, 0}, {0, 3}};
  const cv::Mat picture = contoursPicture(contours, 2, 3);
  ASSERT_EQ(picture.type(), CV_8U);
  const cv::Mat expected = (cv::Mat_<unsigned char>(2, 3) << 255, 0, 0, 0, 0, 255);
  EXPECT_EQ(cv::norm(picture, expected, cv::NORM_INF), 0.0);
  EXPECT_TRUE(contoursPicture(contours, 0, 3).empty());
  EXPECT_TRUE(contoursPicture(contours, 3, -1).empty());
}

TEST(showContours, OpensANormalWindowOrReports) {
  showContours({{1, 1}}, 3, 3);
  EXPECT_EQ(windowAutosize("Contours"), 0.0);
  // Closed before the refused call, or the check at the end would find this window under the same
  // name.
  cv::destroyAllWindows();
  testing::internal::CaptureStdout();
  showContours({{1, 1}}, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "showContours: nothing to show for a 0 x 0 picture\n");
  EXPECT_LT(windowAutosize("Contours"), 0.0);
}

TEST(showContoursOnImage, PaintsBlueIntoTheCallersImage) {
  cv::Mat image(3, 4, CV_8UC3, cv::Scalar(10, 20, 30));
  // A clone is needed, as a plain copy of the Mat would share its pixels with the image about to
  // be painted.
  const cv::Mat before = image.clone();
  // The pair (5, 5) lies outside the 3 x 4 image and must be passed over without stopping the
  // others.
  showContoursOnImage(image, {{1, 1}, {2, 3}, {5, 5}}, "contours on image");
  EXPECT_EQ(windowAutosize("contours on image"), 0.0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const bool listed = (y == 1 && x == 1) || (y == 2 && x == 3);
      EXPECT_EQ(image.at<cv::Vec3b>(y, x),
                listed ? cv::Vec3b(255, 0, 0) : before.at<cv::Vec3b>(y, x));
    }
  cv::destroyAllWindows();
}

TEST(showContoursOnImage, RefusesAnImageThatIsNotThreeChannelBytes) {
  cv::Mat grey(3, 3, CV_8U, cv::Scalar(7));
  testing::internal::CaptureStdout();
  showContoursOnImage(grey, {{1, 1}}, "contours refused");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "showContoursOnImage: the image should be a non-empty CV_8UC3 image\n");
  // The comparison yields a mask of the pixels that are no longer 7, so a count of 0 means the
  // refused image was left as it was.
  EXPECT_EQ(cv::countNonZero(grey != 7), 0);
  EXPECT_LT(windowAutosize("contours refused"), 0.0);
}

// Reads one pixel of a three-channel picture that should be grey. Unequal channels are reported as
// a failure, but the test goes on with the first channel's value.
unsigned char greyAt(const cv::Mat& picture, int y, int x) {
  const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
  EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
  return p[0];
}

TEST(nonzeroElementsPicture, BelowTwentyRowsEachRowScaledToItsMaximum) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Nineteen rows is the largest matrix that is still scaled row by row; the next test starts at
  // twenty.
  cv::Mat matrix(19, 4, CV_32F, cv::Scalar(0));
  const float rows[5][4] = {
      {1, 2, 4, 0},      // 63.75 -> 64, 127.5 -> 128, 255, 0
      {-1, 4, nan, 2},   // -63.75 -> -64 -> low byte 192; not a number -> black
      {0, 0, 0, 0},      // maximum 0: black
      {-3, -1, -2, -5},  // negative maximum: black
      {0.5f, 0.5f, 0.25f, 0},
  };
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) matrix.at<float>(i, j) = rows[i][j];
  // An element becomes 255 * value / row maximum, rounded and cut to its low byte. The NaN in the
  // second row does not count towards the maximum, which stays 4, so the 2 after it gives 127.5
  // and then 128. In the last row the maximum is 0.5 and 0.25 gives 128 too.
  const unsigned char expected[5][4] = {
      {64, 128, 255, 0}, {192, 255, 0, 128}, {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 128, 0}};
  const cv::Mat picture = nonzeroElementsPicture(matrix);
  ASSERT_EQ(picture.type(), CV_8UC3);
  ASSERT_EQ(picture.size(), matrix.size());
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(greyAt(picture, i, j), expected[i][j]) << i << "," << j;
  // The rows left at zero have a maximum of 0 and must come out black, not as the result of a
  // division by zero.
  for (int i = 5; i < 19; ++i) EXPECT_EQ(greyAt(picture, i, 0), 0);
}

TEST(nonzeroElementsPicture, FromTwentyRowsOnlyBlackAndWhite) {
  cv::Mat matrix(20, 3, CV_32F, cv::Scalar(0));
  // From twenty rows on, the sign decides and not the size: 0.001 is as white as 9, while -4 and
  // NaN are black.
  matrix.at<float>(0, 0) = 0.001f;
  matrix.at<float>(0, 1) = -4;
  matrix.at<float>(19, 2) = 9;
  matrix.at<float>(7, 1) = std::numeric_limits<float>::quiet_NaN();
  const cv::Mat picture = nonzeroElementsPicture(matrix);
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 3; ++j) {
      const bool white = (i == 0 && j == 0) || (i == 19 && j == 2);
      EXPECT_EQ(greyAt(picture, i, j), white ? 255 : 0) << i << "," << j;
    }
  EXPECT_TRUE(nonzeroElementsPicture(cv::Mat()).empty());
  EXPECT_TRUE(nonzeroElementsPicture(cv::Mat(3, 3, CV_64F, cv::Scalar(1))).empty());
}

TEST(showNonzeroElementsMatrix, PrintsTheMaximumAndOpensANormalWindow) {
  // The NaN stands between the first value and the largest. Comparisons with NaN are false, so a
  // maximum that had picked it up would never move on to 2.5.
  const cv::Mat matrix =
      (cv::Mat_<float>(2, 2) << 0.5f, std::numeric_limits<float>::quiet_NaN(), 2.5f, 0);
  testing::internal::CaptureStdout();
  showNonzeroElementsMatrix(matrix);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Max matrix value: 2.5\n");
  EXPECT_EQ(windowAutosize("Nonzero Elements"), 0.0);
  cv::destroyAllWindows();

  testing::internal::CaptureStdout();
  showNonzeroElementsMatrix(cv::Mat(2, 2, CV_32S, cv::Scalar(1)));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "showNonzeroElementsMatrix: the matrix should be a non-empty single-channel CV_32F "
            "matrix\n");
  EXPECT_LT(windowAutosize("Nonzero Elements"), 0.0);
}

TEST(drawRectangle, CornersAroundTheCentre) {
  cv::Mat image(40, 40, CV_8UC3, cv::Scalar::all(0));
  // The arguments are the centre's row 10 and column 20, then half the height and half the width:
  // rows 10 - 5 = 5 to 15 and columns 20 - 8 = 12 to 28, both ends included. cv::Point below takes
  // the column first.
  drawRectangle(image, 10, 20, 5, 8, cv::Scalar(0, 255, 0), 1);
  cv::Mat expected(40, 40, CV_8UC3, cv::Scalar::all(0));
  cv::rectangle(expected, cv::Point(12, 15), cv::Point(28, 5), cv::Scalar(0, 255, 0), 1,
                cv::LINE_8);
  EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0);
  EXPECT_EQ(image.at<cv::Vec3b>(15, 12), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(image.at<cv::Vec3b>(5, 28), cv::Vec3b(0, 255, 0));
  // The centre lies inside the outline and stays black, and so do the two points tested next, just
  // outside the corners.
  EXPECT_EQ(image.at<cv::Vec3b>(10, 20), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(image.at<cv::Vec3b>(4, 12), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(image.at<cv::Vec3b>(16, 29), cv::Vec3b(0, 0, 0));
  // The outline is 17 pixels wide and 11 high; the four corners belong to two sides each and are
  // counted once, which leaves 52. Green sets one channel, so the count of nonzero channels equals
  // the count of pixels.
  EXPECT_EQ(cv::countNonZero(image.reshape(1)), 2 * (17 + 11) - 4);
}

TEST(drawRectangle, NegativeThicknessFills) {
  cv::Mat image(40, 40, CV_8U, cv::Scalar(0));
  drawRectangle(image, 10, 20, 5, 8, cv::Scalar(200), -1);
  // Filled, the same rectangle covers 17 * 11 = 187 pixels, its centre included.
  EXPECT_EQ(cv::countNonZero(image), 17 * 11);
  EXPECT_EQ(image.at<unsigned char>(10, 20), 200);
}

TEST(showSpatialOnContours, ShowsTheContourAffinityPictureOrNothing) {
  const cv::Mat labels = (cv::Mat_<int>(4, 4) << 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2);
  const int sizes[] = {2, 2};
  cv::SparseMat spatial(2, sizes, CV_32F);
  // The affinity between the two segments is entered in both directions, which keeps the matrix
  // symmetric.
  spatial.ref<float>(0, 1) = 0.5f;
  spatial.ref<float>(1, 0) = 0.5f;
  const cv::Mat image(4, 4, CV_8UC3, cv::Scalar::all(0));
  showSpatialOnContours(image, labels, spatial);
  EXPECT_EQ(windowAutosize("ContourMatrix"), 1.0);
  cv::destroyAllWindows();

  testing::internal::CaptureStdout();
  // A 3 x 3 image does not fit the 4 x 4 label map, so nothing may be drawn or shown.
  showSpatialOnContours(cv::Mat(3, 3, CV_8UC3), labels, spatial);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("showSpatialOnContours: nothing to show\n"), std::string::npos);
  EXPECT_LT(windowAutosize("ContourMatrix"), 0.0);
}

TEST(segmentationCanvas, PhotographLeftColouredGroundTruthRight) {
  const std::string photographFile = testing_support::sharedData("bsds/images/100075.jpg");
  const std::string groundTruthFile = testing_support::sharedData("bsds/groundTruth/100075.mat");
  // The macro leaves the test from within, so it has to stand in the test body and before the
  // files are opened.
  POLLENDRIFT_SKIP_WITHOUT(photographFile);
  POLLENDRIFT_SKIP_WITHOUT(groundTruthFile);
  const cv::Mat photograph = cv::imread(photographFile, cv::IMREAD_COLOR);
  const cv::Mat groundTruth = readBSDSegmentation(groundTruthFile);
  ASSERT_EQ(photograph.size(), cv::Size(481, 321));
  ASSERT_EQ(groundTruth.size(), cv::Size(481, 321));
  const cv::Mat canvas = segmentationCanvas(photograph, groundTruth);
  // Two tiles of 300 x 200 start at columns 20 and 340, both at row 20. That leaves gaps of 20 at
  // the left and between them, 60 at the right and 140 below.
  ASSERT_EQ(canvas.size(), cv::Size(700, 360));
  cv::Mat left, right;
  cv::resize(photograph, left, cv::Size(300, 200), 0, 0, cv::INTER_LINEAR);
  cv::resize(myImagesc(groundTruth), right, cv::Size(300, 200), 0, 0, cv::INTER_LINEAR);
  EXPECT_EQ(cv::norm(canvas(cv::Rect(20, 20, 300, 200)), left, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(canvas(cv::Rect(340, 20, 300, 200)), right, cv::NORM_INF), 0.0);
  // Blacks out both tiles in a copy; whatever is still nonzero after that would be paint in the
  // margins.
  cv::Mat margins = canvas.clone();
  margins(cv::Rect(20, 20, 300, 200)).setTo(cv::Scalar::all(0));
  margins(cv::Rect(340, 20, 300, 200)).setTo(cv::Scalar::all(0));
  EXPECT_EQ(cv::countNonZero(margins.reshape(1)), 0);

  testing::internal::CaptureStdout();
  EXPECT_TRUE(segmentationCanvas(photograph, cv::Mat()).empty());
  // This message ends without a newline, unlike those of the show functions.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid arguments");
}

TEST(showSegmentation, OpensTheNormalWindowOrReportsAnUnreadableFile) {
  // Assigning a number to a Mat_ fills it, so the whole map starts as segment 1. The next line
  // makes rows 5 to 14 and columns 10 to 29 segment 2; the const header does not protect the
  // pixels.
  const cv::Mat labels = (cv::Mat_<int>(30, 40) = 1);
  labels(cv::Rect(10, 5, 20, 10)).setTo(2);
  GroundTruthFile groundTruth(labels);
  const std::string photo = testing::TempDir() + "pollendrift_show_segmentation.png";
  // The photograph has the size of the label map. An assertion, because without this file the
  // calls below would fail for another reason.
  ASSERT_TRUE(cv::imwrite(photo, cv::Mat(30, 40, CV_8UC3, cv::Scalar(10, 200, 30))));
  showSegmentation(photo, groundTruth.path());
  EXPECT_EQ(windowAutosize("Segmentation"), 0.0);
  cv::destroyAllWindows();

  const std::string missing = testing::TempDir() + "pollendrift_no_such_file";
  testing::internal::CaptureStdout();
  showSegmentation(missing + ".png", groundTruth.path());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "showSegmentation: could not read the image " + missing + ".png\n");
  testing::internal::CaptureStdout();
  // The photograph can be read this time, so control gets as far as the ground truth and reports
  // that file.
  showSegmentation(photo, missing + ".mat");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("showSegmentation: no ground truth read from " + missing + ".mat\n"),
            std::string::npos);
  EXPECT_LT(windowAutosize("Segmentation"), 0.0);
  std::remove(photo.c_str());
}

TEST(fzsbSegmentationPicture, EveryComponentTakesTheRandomColourOfItsRoot) {
  const cv::Mat image(2, 3, CV_8UC3, cv::Scalar::all(9));
  // One element for each pixel, numbered row by row: pixel (y, x) is element y * 3 + x.
  universe u(6);
  u.join(0, 1);  // equal ranks: 1 becomes the root
  // Element 1 already has the higher rank and stays root. The ranks of 3 and 5 are equal again, so
  // 5 becomes the root there.
  u.join(1, 4);
  u.join(3, 5);
  std::srand(7);
  const cv::Mat picture = fzsbSegmentationPicture(image, &u);
  // Reseeding makes getRandomImage repeat the colours drawn inside the call above; without it the
  // two could not be compared.
  std::srand(7);
  const cv::Mat colours = getRandomImage(2, 3);
  ASSERT_EQ(picture.type(), CV_8UC3);
  ASSERT_EQ(picture.size(), image.size());
  // Roots of the pixels in order: {0, 1, 4} hang under 1, {3, 5} under 5, and 2 is alone. A root's
  // colour is the random image's pixel with the root's own number.
  const int roots[6] = {1, 1, 2, 5, 1, 5};
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(picture.at<cv::Vec3b>(k / 3, k % 3),
              colours.at<cv::Vec3b>(roots[k] / 3, roots[k] % 3))
        << k;

  EXPECT_TRUE(fzsbSegmentationPicture(image, nullptr).empty());
  EXPECT_TRUE(fzsbSegmentationPicture(cv::Mat(), &u).empty());
}

TEST(fzsbSegmentationPicture, RootBeyondTheImageIsBlack) {
  const cv::Mat image(1, 2, CV_8U, cv::Scalar(0));
  // One element more than the image has pixels, so that a root can have a number with no colour to
  // look up.
  universe u(3);
  u.join(0, 2);  // pixel 0's root is element 2, which is no pixel
  const cv::Mat picture = fzsbSegmentationPicture(image, &u);
  EXPECT_EQ(picture.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
}

TEST(showFzsbSegmentation, OpensBothNormalWindowsOrReports) {
  const cv::Mat image(2, 2, CV_8UC3, cv::Scalar::all(50));
  // Nothing is joined: each pixel is a component of its own, which is a valid forest to show.
  universe u(4);
  showFzsbSegmentation(image, &u, "forest");
  EXPECT_EQ(windowAutosize("forest"), 0.0);
  EXPECT_EQ(windowAutosize("Image"), 0.0);
  cv::destroyAllWindows();
  testing::internal::CaptureStdout();
  showFzsbSegmentation(image, nullptr, "forest");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "showFzsbSegmentation: needs a non-empty image and a forest\n");
  EXPECT_LT(windowAutosize("forest"), 0.0);
}

// Two vertical stripes, segment 1 in columns 0..3 and segment 2 in columns 4..7, 6 rows.
cv::Mat twoStripes() {
  cv::Mat labels(6, 8, CV_32S, cv::Scalar(1));
  labels.colRange(4, 8).setTo(2);
  return labels;
}

TEST(drawAdjacencyOnImage, BlueBoundariesAndARedLineBetweenCentres) {
  const cv::Mat labels = twoStripes();
  cv::Mat image(6, 8, CV_8UC3, cv::Scalar(0, 40, 0));
  cv::Mat expected = image.clone();
  // Both sides of the border between columns 3 and 4 are marked, but not in rows 0 and 5, the
  // outermost rows of the image.
  for (int y = 1; y <= 4; ++y) {
    expected.at<cv::Vec3b>(y, 3) = cv::Vec3b(255, 0, 0);
    expected.at<cv::Vec3b>(y, 4) = cv::Vec3b(255, 0, 0);
  }
  // Centres (2.5, 1.5) and (2.5, 5.5) truncate to the points (1, 2) and (5, 2).
  for (int x = 1; x <= 5; ++x) expected.at<cv::Vec3b>(2, x) = cv::Vec3b(0, 0, 255);
  // In row 2 the expected picture has red over the blue of columns 3 and 4, so the lines must be
  // drawn after the boundaries.
  ASSERT_TRUE(drawAdjacencyOnImage(image, labels, getWeightedAdjacencyMatrix(labels)));
  EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0);
}

TEST(drawAdjacencyOnImage, ElementsBeyondTheMapsSegmentsArePassedOver) {
  const cv::Mat labels = twoStripes();
  // The map has two segments but the matrix has room for five. Its element (0, 4) names a fifth
  // segment that has no centre to draw a line to.
  const int sizes[] = {5, 5};
  cv::SparseMat adjacency(2, sizes, CV_32S);
  adjacency.ref<int>(0, 4) = 1;
  adjacency.ref<int>(4, 0) = 1;
  cv::Mat image(6, 8, CV_8UC3, cv::Scalar::all(0));
  // Such elements do not make the call fail; it still returns true and draws the boundaries, as
  // the last check confirms.
  ASSERT_TRUE(drawAdjacencyOnImage(image, labels, adjacency));
  cv::Mat red;
  // Equal lower and upper bounds select pure red, the colour of the connecting lines.
  cv::inRange(image, cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), red);
  EXPECT_EQ(cv::countNonZero(red), 0);
  EXPECT_EQ(image.at<cv::Vec3b>(1, 3), cv::Vec3b(255, 0, 0));
}

TEST(showAdjacencyMatrix, DrawsIntoTheCallersImageAndShows) {
  const cv::Mat labels = twoStripes();
  cv::Mat image(6, 8, CV_8UC3, cv::Scalar::all(0));
  showAdjacencyMatrix(image, labels, getWeightedAdjacencyMatrix(labels));
  EXPECT_EQ(windowAutosize("Adjacency Visualization"), 1.0);
  // The line between the centres starts here, at row 2 and column 1, in the caller's own image.
  EXPECT_EQ(image.at<cv::Vec3b>(2, 1), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(image.at<cv::Vec3b>(1, 4), cv::Vec3b(255, 0, 0));
  cv::destroyAllWindows();
}

TEST(showAdjacencyMatrix, InvalidMatrixOrImagePrintsAndShowsNothing) {
  const cv::Mat labels = twoStripes();
  const int nonSquare[] = {3, 4};
  struct Case {
    cv::SparseMat matrix;
    cv::Mat image;
    std::string message;
  };
  // The first two cases pair a bad matrix, one not square and one empty, with a good image. The
  // third has a valid matrix, so that only the image can be the reason for refusal.
  const Case cases[] = {
      {cv::SparseMat(2, nonSquare, CV_32S), cv::Mat(6, 8, CV_8UC3, cv::Scalar::all(0)),
       "showAdjacencyMatrix: Invalid Adjacency Matrix\n"},
      {cv::SparseMat(), cv::Mat(6, 8, CV_8UC3, cv::Scalar::all(0)),
       "showAdjacencyMatrix: Invalid Adjacency Matrix\n"},
      {getWeightedAdjacencyMatrix(labels), cv::Mat(6, 8, CV_8U, cv::Scalar(0)),
       "showAdjacencyMatrix: the image should be a non-empty CV_8UC3 image\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    showAdjacencyMatrix(c.image, labels, c.matrix);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    // The const Case guards the Mat header but not the pixels it points to, so the images are
    // checked to be still black. reshape(1) serves both the three-channel and the one-channel
    // image.
    EXPECT_EQ(cv::countNonZero(c.image.reshape(1)), 0);
    EXPECT_LT(windowAutosize("Adjacency Visualization"), 0.0);
  }
}

}  // namespace
}  // namespace pollendrift
