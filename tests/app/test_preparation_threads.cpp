// The preparation of a photo, made at one thread and at many: every matrix must come out the same
// to the last bit, and the sparse ones in the same stored order.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "app/interactive_segmentation.hpp"
#include "app/preparation.hpp"
#include "support/threads.hpp"

namespace pollendrift {
namespace {

// Compares raw bytes, so 0.0 and -0.0 count as different. The continuity checks have to come
// before memcmp, which reads each matrix as one unbroken run of total() * elemSize() bytes.
bool sameBits(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && a.isContinuous() && b.isContinuous() &&
         std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

// Same stored elements with the same bits, met in the same order by the iterator.
bool sameStoredSequence(const cv::SparseMat& a, const cv::SparseMat& b) {
  // Equal nzcount lets the loop below step both iterators together and test only i against its
  // end: j cannot run out first.
  if (a.dims() != b.dims() || a.type() != b.type() || a.nzcount() != b.nzcount()) return false;
  auto j = b.begin();
  for (auto i = a.begin(); i != a.end(); ++i, ++j) {
    const cv::SparseMat::Node* x = i.node();
    const cv::SparseMat::Node* y = j.node();
    // Only the first two indices are compared, so this holds for two-dimensional matrices.
    if (x->idx[0] != y->idx[0] || x->idx[1] != y->idx[1] ||
        std::memcmp(i.ptr, j.ptr, a.elemSize()) != 0) {
      return false;
    }
  }
  return true;
}

TEST(preparePhoto, SameAtOneAndManyThreads) {
  // Neither 241 rows nor 187 columns divides by 16, so a split over 16 threads leaves uneven
  // shares.
  cv::Mat noise(241, 187, CV_8UC3);
  cv::RNG(3).fill(noise, cv::RNG::NORMAL, 128, 40);
  cv::Mat areas(120, 150, CV_8UC3, cv::Scalar(200, 180, 20));
  cv::rectangle(areas, cv::Rect(5, 5, 60, 70), cv::Scalar(10, 10, 10), cv::FILLED);
  cv::circle(areas, cv::Point(100, 60), 30, cv::Scalar(0, 0, 250), cv::FILLED);
  // The last case is a single row of 187 pixels, the thinnest input here. clone() gives it data of
  // its own.
  const struct {
    const char* name;
    cv::Mat image;
  } cases[] = {{"bundled photo", cv::imread(POLLENDRIFT_SOURCE_DIR "/data/coffee.png")},
               {"noise", noise},
               {"flat areas", areas},
               {"one row", noise.row(9).clone()}};
  for (const auto& k : cases) {
    // imread reports a missing or unreadable photo only by returning an empty matrix, so that is
    // caught before any preparation.
    ASSERT_FALSE(k.image.empty()) << k.name;
    const Preparation one = testing_support::withThreads(1, [&] { return preparePhoto(k.image); });
    const Preparation many =
        testing_support::withThreads(16, [&] { return preparePhoto(k.image); });
    // Without segments the comparisons below would hold with nothing compared.
    EXPECT_GT(one.m, 0) << k.name;
    EXPECT_EQ(one.m, many.m) << k.name;
    EXPECT_EQ(one.num_ccs, many.num_ccs) << k.name;
    EXPECT_TRUE(sameBits(one.segmentation, many.segmentation)) << k.name;
    // This has to be fatal, because the loop below indexes both vectors up to the size of the
    // first.
    ASSERT_EQ(one.featureVectors.size(), many.featureVectors.size()) << k.name;
    for (size_t s = 0; s < one.featureVectors.size(); ++s) {
      ASSERT_EQ(one.featureVectors[s].size(), many.featureVectors[s].size());
      // The bytes of each feature vector are compared after their lengths. The message adds 1
      // because segments are numbered from 1 and the vectors from 0.
      EXPECT_EQ(std::memcmp(one.featureVectors[s].data(), many.featureVectors[s].data(),
                            one.featureVectors[s].size() * sizeof(float)),
                0)
          << k.name << ", segment " << s + 1;
    }
    EXPECT_TRUE(sameStoredSequence(one.adjacencyMatrix, many.adjacencyMatrix)) << k.name;
    EXPECT_TRUE(sameStoredSequence(one.spatialMatrix, many.spatialMatrix)) << k.name;
    EXPECT_TRUE(sameBits(one.W, many.W)) << k.name;
    EXPECT_EQ(one.affinity.rowStart, many.affinity.rowStart) << k.name;
    EXPECT_EQ(one.affinity.cols, many.affinity.cols) << k.name;
    EXPECT_EQ(one.affinity.values, many.affinity.values) << k.name;
    EXPECT_TRUE(sameBits(one.contourImage, many.contourImage)) << k.name;

    // Three clicks on each: the same soft labels and the same overlay.
    const auto clicked = [&](const Preparation& run) {
      // Every call makes its own record, so the clicks of one run are not applied to the other's
      // record. In the one-row photo h is 1, so h / 2 and h - 1 are both 0 and the clicks fall at
      // x = 93, 0 and 186 of that row.
      std::unique_ptr<ImIntSeg> record = makeImIntSeg(run);
      const int w = k.image.cols, h = k.image.rows;
      applyClick(*record, cv::EVENT_LBUTTONDOWN, w / 2, h / 2);
      applyClick(*record, cv::EVENT_RBUTTONDOWN, 0, 0);
      applyClick(*record, cv::EVENT_RBUTTONDOWN, w - 1, h - 1);
      return record;
    };
    testing::internal::CaptureStdout();  // a graph cut into pieces says it cannot be solved
    const auto clickedOne = testing_support::withThreads(1, [&] { return clicked(one); });
    const auto clickedMany = testing_support::withThreads(16, [&] { return clicked(many); });
    // Ends the capture. GoogleTest allows one stdout capture at a time, so the next photo's
    // CaptureStdout depends on this call.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sameBits(clickedOne->fLabels, clickedMany->fLabels)) << k.name;
    EXPECT_TRUE(sameBits(clickedOne->labelsOnContourImage, clickedMany->labelsOnContourImage))
        << k.name;
  }
}

}  // namespace
}  // namespace pollendrift
