/*
 * Holds felzenszwalb_segment to a plain version of the same algorithm written out here, label by
 * label and not merely by segment count. classicSegment smooths the channels, builds the edges,
 * sorts them, merges along them and then joins small components. The comparison runs on photos,
 * noise, flat areas, single rows and columns and several parameter sets, and also between one
 * thread and sixteen. Both sides have to treat edges of equal weight in the same order, because
 * that order can change the segments. The remaining tests cover empty, tiny, uniform, cropped and
 * refused images.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "image/filter.hpp"
#include "segmentation/felzenszwalb.hpp"
#include "segmentation/label_maps.hpp"
#include "segmentation/segment_graph.hpp"
#include "support/shared_data.hpp"
#include "support/threads.hpp"

namespace pollendrift {
namespace {

// The segmentation written out step by step in its classic form: an edge array, a plain
// std::stable_sort, the merge and the small-component pass on a universe. The fast path must give
// exactly this label map.
cv::Mat classicSegment(const cv::Mat& bgr, float sigma, float c, int min_size, int* num_ccs) {
  const int width = bgr.cols, height = bgr.rows;
  image<float> r(width, height, false), g(width, height, false), b(width, height, false);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
      // OpenCV stores the channels as blue, green, red, so red is at index 2.
      imRef(&r, x, y) = p[2];
      imRef(&g, x, y) = p[1];
      imRef(&b, x, y) = p[0];
    }
  }
  auto sr = smooth(&r, sigma), sg = smooth(&g, sigma), sb = smooth(&b, sigma);
  // The weight of an edge is the Euclidean distance between two smoothed colours.
  auto diff = [&](int x1, int y1, int x2, int y2) {
    const float dr = imRef(sr.get(), x1, y1) - imRef(sr.get(), x2, y2);
    const float dg = imRef(sg.get(), x1, y1) - imRef(sg.get(), x2, y2);
    const float db = imRef(sb.get(), x1, y1) - imRef(sb.get(), x2, y2);
    return std::sqrt(dr * dr + dg * dg + db * db);
  };
  std::vector<edge> edges;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const int a = y * width + x;
      // Each pixel adds its edges in the order right, below, lower right, upper right, which links
      // every pair of the 8-neighbourhood once. A 2 x 2 image gets 3 + 1 + 2 + 0 = 6 edges. This
      // order of creation decides ties in the sort below.
      if (x < width - 1) edges.push_back({diff(x, y, x + 1, y), a, a + 1});
      if (y < height - 1) edges.push_back({diff(x, y, x, y + 1), a, a + width});
      if (x < width - 1 && y < height - 1) {
        edges.push_back({diff(x, y, x + 1, y + 1), a, a + width + 1});
      }
      if (x < width - 1 && y > 0) edges.push_back({diff(x, y, x + 1, y - 1), a, a - width + 1});
    }
  }
  // Equal weights have to stay in order of creation: each merge changes a threshold, so another
  // order among ties could give another label map.
  std::stable_sort(edges.begin(), edges.end());
  universe u(width * height);
  // A component of one pixel starts with c / 1 = c.
  std::vector<float> threshold(width * height, c);
  for (const edge& e : edges) {
    int a = u.find(e.a);
    const int bb = u.find(e.b);
    // The edge must be within the threshold of both components, so the stricter one decides.
    if (a != bb && e.w <= threshold[a] && e.w <= threshold[bb]) {
      u.join(a, bb);
      // Either root may survive the join, so it is looked up again before its threshold is set.
      // With c = 100, two single pixels joined by weight 2 get 2 + 100 / 2 = 52.
      a = u.find(a);
      threshold[a] = e.w + c / u.size(a);
    }
  }
  // The second pass walks the same sorted edges and ignores the thresholds, so a small component
  // is joined along its lightest edge that still leads outside.
  for (const edge& e : edges) {
    const int a = u.find(e.a);
    const int bb = u.find(e.b);
    if (a != bb && (u.size(a) < min_size || u.size(bb) < min_size)) u.join(a, bb);
  }
  *num_ccs = u.num_sets();
  return universe2segmentation(&u, height, width, false);
}

// The bundled photo, or one of the shared photos.
std::string photoPath(const std::string& name) {
  // The source directory has to be a macro for a string literal, since it is joined to the path by
  // placing the two side by side.
  if (name == "coffee.png") return POLLENDRIFT_SOURCE_DIR "/data/coffee.png";
  return testing_support::sharedData("photos/" + name);
}

cv::Mat bundledPhoto() { return cv::imread(photoPath("coffee.png"), cv::IMREAD_COLOR); }

bool sameMap(const cv::Mat& a, const cv::Mat& b) {
  // Size and type are compared first, because OpenCV can't compare matrices of different sizes
  // element by element.
  return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

// Labels 1..m, each first met in raster order right after the largest label so far.
void expectRasterNumbering(const cv::Mat& labels, int m) {
  int largest = 0;
  for (int y = 0; y < labels.rows; y++) {
    for (int x = 0; x < labels.cols; x++) {
      const int v = labels.at<int>(y, x);
      ASSERT_GE(v, 1);
      // A new label may exceed the largest so far by 1 at most, so 1, 1, 2, 1, 3 passes and 1, 3
      // fails.
      ASSERT_LE(v, largest + 1) << "at " << x << "," << y;
      largest = std::max(largest, v);
    }
  }
  EXPECT_EQ(largest, m);
}

class felzenszwalbOnAPhoto : public testing::TestWithParam<const char*> {};

TEST_P(felzenszwalbOnAPhoto, EqualsTheClassicStableSortPath) {
  const std::string path = photoPath(GetParam());
  POLLENDRIFT_SKIP_WITHOUT(path);
  const cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  ASSERT_FALSE(image.empty()) << path;
  int fast = -1, classic = -1;
  const cv::Mat labels = felzenszwalb_segment(image, 0.4F, 100, 100, &fast);
  const cv::Mat expected = classicSegment(image, 0.4F, 100, 100, &classic);
  EXPECT_EQ(fast, classic);
  EXPECT_TRUE(sameMap(labels, expected));
  expectRasterNumbering(labels, fast);
  // sortSegmentNumbers works on its argument in place, so the clone keeps labels for the
  // comparison. Labels already numbered in raster order should come out unchanged.
  cv::Mat renumbered = labels.clone();
  EXPECT_EQ(sortSegmentNumbers(renumbered), fast);
  EXPECT_TRUE(sameMap(renumbered, labels));
}

INSTANTIATE_TEST_SUITE_P(felzenszwalb_segment, felzenszwalbOnAPhoto,
                         testing::Values("coffee.png", "chelsea.png", "astronaut.png",
                                         "rocket.jpg"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // Test names may not contain a dot, so "coffee.png" becomes "coffee".
                           return name.substr(0, name.find('.'));
                         });

TEST(felzenszwalb_segment, SameLabelMapAtOneAndManyThreads) {
  // The bundled photo, noise (many small segments, so the small-component pass does much), one
  // row, one column, and a picture of a few flat areas (long runs of equal weights).
  cv::Mat noise(157, 203, CV_8UC3);
  // The seed is fixed and the upper bound is exclusive, so the bytes run from 0 to 255 and are the
  // same on every run.
  cv::RNG(5).fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::Mat areas(90, 130, CV_8UC3, cv::Scalar(20, 40, 60));
  cv::rectangle(areas, cv::Rect(10, 20, 50, 40), cv::Scalar(200, 10, 90), cv::FILLED);
  cv::circle(areas, cv::Point(90, 45), 25, cv::Scalar(30, 220, 30), cv::FILLED);
  struct Case {
    const char* name;
    cv::Mat image;
    bool classic;  // small enough to hold against the classic path as well
  } cases[] = {{"bundled photo", cv::imread(POLLENDRIFT_SOURCE_DIR "/data/coffee.png"), false},
               {"noise", noise, true},
               {"one row", noise.row(17).clone(), true},
               {"one column", noise.col(40).clone(), true},
               {"flat areas", areas, true}};
  for (const Case& k : cases) {
    // imread returns an empty matrix when it can't read the file, and comparing the maps of an
    // empty image would show nothing.
    ASSERT_FALSE(k.image.empty()) << k.name;
    int one = -1, many = -1;
    const cv::Mat single = testing_support::withThreads(
        1, [&] { return felzenszwalb_segment(k.image, 0.4F, 100, 100, &one); });
    const cv::Mat parallel = testing_support::withThreads(
        16, [&] { return felzenszwalb_segment(k.image, 0.4F, 100, 100, &many); });
    EXPECT_EQ(one, many) << k.name;
    EXPECT_TRUE(sameMap(single, parallel)) << k.name;
    if (k.classic) {
      int classic = -1;
      EXPECT_TRUE(sameMap(parallel, classicSegment(k.image, 0.4F, 100, 100, &classic))) << k.name;
      EXPECT_EQ(many, classic) << k.name;
    }
  }
}

TEST(felzenszwalb_segment, EqualsTheClassicPathForOtherParameters) {
  const cv::Mat crop = bundledPhoto()(cv::Rect(40, 30, 150, 90)).clone();
  // The sets include the limits: with c = 0 only edges of weight 0 merge in the first pass, and
  // with min_size 0 or 1 no component counts as small, so the second pass joins nothing.
  struct Case {
    float sigma, c;
    int min_size;
  } cases[] = {{0.0F, 0.0F, 1}, {0.8F, 300.0F, 20}, {2.0F, 50.0F, 0}, {0.4F, 1000.0F, 500}};
  for (const Case& k : cases) {
    int fast = -1, classic = -1;
    const cv::Mat labels = felzenszwalb_segment(crop, k.sigma, k.c, k.min_size, &fast);
    const cv::Mat expected = classicSegment(crop, k.sigma, k.c, k.min_size, &classic);
    EXPECT_EQ(fast, classic) << k.sigma << " " << k.c << " " << k.min_size;
    EXPECT_TRUE(sameMap(labels, expected)) << k.sigma << " " << k.c << " " << k.min_size;
  }
}

TEST(felzenszwalb_segment, EmptyAndOnePixelImages) {
  int n = -1;
  // Even without pixels the map should have the label type, and the count should be set to 0.
  cv::Mat none = felzenszwalb_segment(cv::Mat(0, 0, CV_8UC3), 0.4F, 100, 100, &n);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.type(), CV_32S);
  EXPECT_EQ(n, 0);

  cv::Mat one =
      felzenszwalb_segment(cv::Mat(1, 1, CV_8UC3, cv::Scalar(9, 8, 7)), 0.4F, 100, 100, &n);
  ASSERT_EQ(one.size(), cv::Size(1, 1));
  EXPECT_EQ(one.at<int>(0, 0), 1);
  EXPECT_EQ(n, 1);
}

TEST(felzenszwalb_segment, TwoByTwoJoinsAlongItsSixEdgesLikeTheClassicPath) {
  // Four very different colours and c = 0: no edge merges in the first pass, so with min_size 2
  // the small-component pass has to join along the edges; with min_size 1 all four stay apart.
  cv::Mat square = (cv::Mat_<cv::Vec3b>(2, 2) << cv::Vec3b(0, 0, 0), cv::Vec3b(255, 0, 0),
                    cv::Vec3b(0, 255, 0), cv::Vec3b(0, 0, 255));
  int n = -1;
  cv::Mat apart = felzenszwalb_segment(square, 0.0F, 0.0F, 1, &n);
  EXPECT_EQ(n, 4);
  EXPECT_TRUE(sameMap(apart, (cv::Mat_<int>(2, 2) << 1, 2, 3, 4)));
  int classic = -1;
  for (int min_size : {2, 3, 4}) {
    cv::Mat joined = felzenszwalb_segment(square, 0.0F, 0.0F, min_size, &n);
    EXPECT_TRUE(sameMap(joined, classicSegment(square, 0.0F, 0.0F, min_size, &classic)));
    EXPECT_EQ(n, classic);
  }
  // n still holds the count for min_size 4, the last one tried. Four pixels can't form a second
  // component then, as anything short of all four counts as small.
  EXPECT_EQ(n, 1);
}

TEST(felzenszwalb_segment, UniformImageIsOneSegment) {
  // With equal smoothed colours all weights are 0, and 0 <= 0 passes the threshold even for c = 0.
  // The first pass has to do all the joining, as min_size 1 turns off the second.
  int n = -1;
  cv::Mat labels =
      felzenszwalb_segment(cv::Mat(37, 23, CV_8UC3, cv::Scalar(40, 90, 200)), 0.4F, 0.0F, 1, &n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(cv::countNonZero(labels != 1), 0);
}

TEST(felzenszwalb_segment, MinSizeAboveThePixelCountMergesEverything) {
  const cv::Mat crop = bundledPhoto()(cv::Rect(0, 0, 60, 40)).clone();
  int n = -1;
  // Even all 2400 pixels together stay below 2401, so any edge between two components joins them.
  cv::Mat labels = felzenszwalb_segment(crop, 0.4F, 1.0F, 60 * 40 + 1, &n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(cv::countNonZero(labels != 1), 0);
  // With min_size 1 the small-component pass changes nothing: more segments than with 100.
  int fine = -1, coarse = -1;
  felzenszwalb_segment(crop, 0.4F, 100.0F, 1, &fine);
  felzenszwalb_segment(crop, 0.4F, 100.0F, 100, &coarse);
  EXPECT_GT(fine, coarse);
}

TEST(felzenszwalb_segment, RegionOfALargerImageIsSegmentedLikeACopy) {
  const cv::Mat image = bundledPhoto();
  const cv::Mat roi = image(cv::Rect(100, 50, 200, 120));
  // Makes sure that the rows of the region really have gaps between them in memory. Code that
  // walked the pixels as one block would read the wrong ones here, but not in the copy.
  ASSERT_FALSE(roi.isContinuous());
  int a = -1, b = -1;
  cv::Mat fromRoi = felzenszwalb_segment(roi, 0.4F, 100, 100, &a);
  cv::Mat fromCopy = felzenszwalb_segment(roi.clone(), 0.4F, 100, 100, &b);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(sameMap(fromRoi, fromCopy));
}

TEST(felzenszwalb_segment, RefusesImagesThatAreNotThreeByteChannels) {
  // One and four channels break the channel count, while the 16-bit and float images have three
  // channels but the wrong depth.
  const cv::Mat wrong[] = {
      cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)), cv::Mat(4, 4, CV_8UC4, cv::Scalar(1)),
      cv::Mat(4, 4, CV_16UC3, cv::Scalar(1)), cv::Mat(4, 4, CV_32FC3, cv::Scalar(1))};
  for (const cv::Mat& image : wrong) {
    int n = -1;
    testing::internal::CaptureStdout();
    cv::Mat labels = felzenszwalb_segment(image, 0.4F, 100, 100, &n);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(labels.empty());
    EXPECT_EQ(n, 0);
    // The line has to open with the function's name, and the count below allows no second line.
    EXPECT_EQ(said.rfind("felzenszwalb_segment: ", 0), 0U) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  }
}

}  // namespace
}  // namespace pollendrift
