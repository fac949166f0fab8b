/*
 * Tests harmonicSemiSupervised, which spreads seeded classes over an affinity graph, and
 * sparseAffinityOf, which builds the compressed rows it also accepts. Small graphs with known
 * answers cover the special cases, and a dense double-precision reference written here checks
 * larger grids. Random sparse graphs then require the compressed form to match the dense one bit
 * for bit, messages included. Printed text is captured along with each result, since failures are
 * reported on standard output; mismatched shapes end the process and are covered by death tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "learning/harmonic.hpp"

namespace pollendrift {
namespace {

// The `true` makes cv::Mat copy the data; without it the returned column would point into a vector
// that is destroyed on return. The result is a CV_32S column with one row per segment, where 0
// means unseeded.
cv::Mat labels(std::initializer_list<int> values) {
  return cv::Mat(std::vector<int>(values), true);
}

// Three segments in a line, both links of weight 1. Each call builds a new matrix, so a test can
// change an entry without affecting others.
cv::Mat chain() { return (cv::Mat_<float>(3, 3) << 0, 1, 0, 1, 0, 1, 0, 1, 0); }

// Runs the propagation and returns what it printed.
std::string propagate(const cv::Mat& W, const cv::Mat& Labels, int numClasses, cv::Mat& fLabels) {
  testing::internal::CaptureStdout();
  fLabels = harmonicSemiSupervised(W, Labels, numClasses);
  return testing::internal::GetCapturedStdout();
}

const char* const kUnsolvable = "harmonicSemiSupervised: Could not solve the linear equation\n";

// The propagation written the plain way: dense blocks of the Laplacian and cv::solve's LU, all in
// double precision. `solved` is false where the LU finds Luu singular.
struct Reference {
  cv::Mat fLabels;  // CV_64F
  // Stays true when there is nothing to solve, that is with no seeds or with nothing but seeds.
  bool solved = true;
};

// Splits the segments into unseeded (u) and seeded (l), solves Luu * fu = Wul * fl for the
// unseeded rows and puts them back in place. Expects a CV_32S label column with classes in
// 0..numClasses; it checks nothing itself.
Reference denseReference(const cv::Mat& W, const cv::Mat& Labels, int numClasses) {
  const int m = W.rows;
  cv::Mat Wd;
  W.convertTo(Wd, CV_64F);
  std::vector<int> u, l;
  // Both lists stay in ascending order, and u[a] leads from row a of a block back to the segment's
  // row in W.
  for (int i = 0; i < m; ++i) (Labels.at<int>(i) == 0 ? u : l).push_back(i);
  Reference ref;
  ref.fLabels = cv::Mat::zeros(m, numClasses, CV_64F);
  if (l.empty()) return ref;
  for (const int i : l) ref.fLabels.at<double>(i, Labels.at<int>(i) - 1) = 1.0;
  if (u.empty()) return ref;
  cv::Mat L = -Wd;
  // L = D - W, where D holds the row sums, so a non-symmetric W is read by rows. A diagonal weight
  // enters once with a minus and once through the sum, and drops out.
  for (int i = 0; i < m; ++i) L.at<double>(i, i) += cv::sum(Wd.row(i))[0];
  cv::Mat Luu(static_cast<int>(u.size()), static_cast<int>(u.size()), CV_64F);
  cv::Mat Wul(static_cast<int>(u.size()), static_cast<int>(l.size()), CV_64F);
  cv::Mat fl = cv::Mat::zeros(static_cast<int>(l.size()), numClasses, CV_64F);
  for (size_t a = 0; a < u.size(); ++a) {
    // Luu is cut from the Laplacian, but Wul from the weights themselves: moving the seeded
    // columns to the right-hand side turns their sign positive.
    for (size_t b = 0; b < u.size(); ++b) Luu.at<double>(a, b) = L.at<double>(u[a], u[b]);
    for (size_t b = 0; b < l.size(); ++b) Wul.at<double>(a, b) = Wd.at<double>(u[a], l[b]);
  }
  for (size_t b = 0; b < l.size(); ++b) fl.at<double>(b, Labels.at<int>(l[b]) - 1) = 1.0;
  cv::Mat part1;
  // part1 is Luu^-1 * Wul, one column per seed; multiplying by fl then adds up the columns of
  // seeds that share a class. cv::solve returns false for a singular Luu, and the unseeded rows
  // then stay zero.
  ref.solved = cv::solve(Luu, Wul, part1, cv::DECOMP_LU);
  if (!ref.solved) return ref;
  const cv::Mat fu = part1 * fl;
  for (size_t a = 0; a < u.size(); ++a) fu.row(static_cast<int>(a)).copyTo(ref.fLabels.row(u[a]));
  return ref;
}

// A grid of segments each linked to its right, lower and lower-right neighbours (about six
// neighbours each, like an over-segmentation), weights in [e^-2, 1].
cv::Mat gridAffinity(int rows, int cols, bool symmetric, std::mt19937& rng) {
  std::uniform_real_distribution<float> weight(std::exp(-2.f), 1.f);
  const int m = rows * cols;
  cv::Mat W = cv::Mat::zeros(m, m, CV_32F);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const int a = r * cols + c;
      // Looks only right and down, so each pair is met once and both directions are filled in
      // together. In a 2 x 3 grid, cell 0 links to 1, 3 and 4, and the last cell adds nothing.
      const int neighbours[][2] = {{r, c + 1}, {r + 1, c}, {r + 1, c + 1}};
      for (const auto& n : neighbours) {
        if (n[0] >= rows || n[1] >= cols) continue;
        const int b = n[0] * cols + n[1];
        W.at<float>(a, b) = weight(rng);
        // The non-symmetric case draws a second weight. Both directions are still above zero, so
        // every segment of the grid can reach every other.
        W.at<float>(b, a) = symmetric ? W.at<float>(a, b) : weight(rng);
      }
    }
  }
  return W;
}

// Compares the message as well as the numbers: silence where the reference could solve,
// kUnsolvable where its LU found a singular matrix.
void expectMatchesReference(const cv::Mat& W, const cv::Mat& Labels, int numClasses) {
  const Reference ref = denseReference(W, Labels, numClasses);
  cv::Mat fLabels;
  const std::string out = propagate(W, Labels, numClasses, fLabels);
  EXPECT_EQ(out, ref.solved ? "" : kUnsolvable);
  ASSERT_EQ(fLabels.type(), CV_32F);
  ASSERT_EQ(fLabels.size(), cv::Size(numClasses, W.rows));
  cv::Mat fLabels64;
  // Widened because cv::norm needs both matrices to have the same type. The limit of 1e-6 leaves
  // room for the rounding of a float result.
  fLabels.convertTo(fLabels64, CV_64F);
  EXPECT_LE(cv::norm(fLabels64, ref.fLabels, cv::NORM_INF), 1e-6);
}

TEST(harmonicSemiSupervised, ChainSplitsBetweenTwoSeeds) {
  cv::Mat fLabels;
  EXPECT_EQ(propagate(chain(), labels({1, 0, 2}), 2, fLabels), "");
  // The middle row solves 2 f = 1 + 0 for each class; 0.5 is exact in float, so no tolerance is
  // needed.
  const cv::Mat expected = (cv::Mat_<float>(3, 2) << 1, 0, 0.5f, 0.5f, 0, 1);
  EXPECT_EQ(cv::norm(fLabels, expected, cv::NORM_INF), 0.0);
}

TEST(harmonicSemiSupervised, ChainWithOneSeedTakesItsClass) {
  cv::Mat fLabels;
  EXPECT_EQ(propagate(chain(), labels({1, 0, 0}), 2, fLabels), "");
  // With one seed, 2 f2 - f3 = 1 and f3 = f2, so the seed's class reaches both other segments at
  // full strength.
  const cv::Mat expected = (cv::Mat_<float>(3, 2) << 1, 0, 1, 0, 1, 0);
  EXPECT_LE(cv::norm(fLabels, expected, cv::NORM_INF), 1e-6);
}

TEST(harmonicSemiSupervised, NothingSeededGivesZeros) {
  cv::Mat fLabels;
  EXPECT_EQ(propagate(chain(), labels({0, 0, 0}), 2, fLabels), "");
  EXPECT_EQ(fLabels.size(), cv::Size(2, 3));
  EXPECT_EQ(fLabels.type(), CV_32F);
  EXPECT_EQ(cv::countNonZero(fLabels), 0);
  // Nothing is seeded, so nothing about W is looked at.
  EXPECT_EQ(propagate(cv::Mat(3, 5, CV_32FC3), labels({0, 0, 0}), 2, fLabels), "");
  EXPECT_EQ(cv::countNonZero(fLabels), 0);
  // Zero segments still give a matrix with 2 columns and 0 rows rather than a failure.
  EXPECT_EQ(propagate(cv::Mat(0, 0, CV_32F), cv::Mat(0, 1, CV_32S), 2, fLabels), "");
  EXPECT_EQ(fLabels.size(), cv::Size(2, 0));
}

TEST(harmonicSemiSupervised, EverythingSeededGivesOneHotRows) {
  cv::Mat fLabels;
  EXPECT_EQ(propagate(chain(), labels({2, 1, 2}), 2, fLabels), "");
  const cv::Mat expected = (cv::Mat_<float>(3, 2) << 0, 1, 1, 0, 0, 1);
  EXPECT_EQ(cv::norm(fLabels, expected, cv::NORM_INF), 0.0);
}

TEST(harmonicSemiSupervised, IsolatedUnseededSegmentZeroesEveryUnseededRow) {
  // Segments 1-2-3 form a chain, 4 touches nobody.
  cv::Mat W = cv::Mat::zeros(4, 4, CV_32F);
  // The Rect view shares W's memory, so copying into it fills the top left 3 x 3 block and leaves
  // segment 4 with a row of zeros.
  chain().copyTo(W(cv::Rect(0, 0, 3, 3)));
  cv::Mat fLabels;
  EXPECT_EQ(propagate(W, labels({1, 0, 2, 0}), 2, fLabels), kUnsolvable);
  // Segment 2 sits between two seeds and would get 0.5 and 0.5 by itself. The zero row of segment
  // 4 makes the whole system singular, so segment 2 gets zeros too, and only the seeds keep their
  // rows.
  const cv::Mat expected = (cv::Mat_<float>(4, 2) << 1, 0, 0, 0, 0, 1, 0, 0);
  EXPECT_EQ(cv::norm(fLabels, expected, cv::NORM_INF), 0.0);
  expectMatchesReference(W, labels({1, 0, 2, 0}), 2);
}

TEST(harmonicSemiSupervised, CutOffGroupIsFoundWhateverItsWeights) {
  // Segments 4 and 5 are linked to each other only; a weak link elsewhere must not be mistaken
  // for a missing one.
  cv::Mat W = cv::Mat::zeros(5, 5, CV_32F);
  W.at<float>(0, 1) = W.at<float>(1, 0) = 1e-6f;
  W.at<float>(1, 2) = W.at<float>(2, 1) = 1.f;
  W.at<float>(3, 4) = W.at<float>(4, 3) = 0.7f;
  cv::Mat fLabels;
  EXPECT_EQ(propagate(W, labels({1, 0, 0, 0, 0}), 2, fLabels), kUnsolvable);
  // Only the seed's own 1 is left in the column, although segments 2 and 3 can reach it.
  EXPECT_EQ(cv::countNonZero(fLabels.col(0)), 1);
  // Seeding segment 4 anchors segment 5 as well, and the system can be solved. For segment 2,
  // (1e-6 + 1) f2 - f3 = 1e-6 with f3 = f2 gives 1, however weak the link.
  EXPECT_EQ(propagate(W, labels({1, 0, 0, 2, 0}), 2, fLabels), "");
  const cv::Mat expected = (cv::Mat_<float>(5, 2) << 1, 0, 1, 0, 1, 0, 0, 1, 0, 1);
  EXPECT_LE(cv::norm(fLabels, expected, cv::NORM_INF), 1e-6);
}

TEST(harmonicSemiSupervised, ClassWithoutSeedsStaysZero) {
  std::mt19937 rng(5);
  const cv::Mat W = gridAffinity(4, 5, true, rng);
  cv::Mat Labels = cv::Mat::zeros(20, 1, CV_32S);
  Labels.at<int>(0) = 1;
  Labels.at<int>(19) = 3;
  cv::Mat fLabels;
  EXPECT_EQ(propagate(W, Labels, 3, fLabels), "");
  EXPECT_EQ(cv::countNonZero(fLabels.col(1)), 0);
  // Each unseeded row is a weighted average of its neighbours' rows, and seeded rows sum to 1, so
  // every row of a solved result sums to 1.
  for (int i = 0; i < 20; ++i) EXPECT_NEAR(cv::sum(fLabels.row(i))[0], 1.0, 1e-6);
  expectMatchesReference(W, Labels, 3);
}

TEST(harmonicSemiSupervised, MatchesDenseDoubleReference) {
  std::mt19937 rng(42);
  for (int trial = 0; trial < 12; ++trial) {
    // Every third trial is non-symmetric; the grids range from 2 to 5 rows and from 3 to 7
    // columns.
    const bool symmetric = trial % 3 != 2;
    const int rows = 2 + trial % 4, cols = 3 + trial % 5;
    const cv::Mat W = gridAffinity(rows, cols, symmetric, rng);
    const int m = rows * cols;
    cv::Mat Labels = cv::Mat::zeros(m, 1, CV_32S);
    const int seeds = 1 + trial % 4;
    // Classes alternate 1, 2, 1, 2. Two draws may hit the same segment, and the later class then
    // wins, so there can be fewer seeds than `seeds` but never none.
    for (int k = 0; k < seeds; ++k) Labels.at<int>(static_cast<int>(rng() % m)) = 1 + k % 2;
    SCOPED_TRACE(testing::Message() << rows << "x" << cols << (symmetric ? " symmetric" : ""));
    expectMatchesReference(W, Labels, 2);
  }
}

TEST(harmonicSemiSupervised, NonSymmetricReachabilityFollowsRows) {
  // Segment 2's row points only at segment 3, whose row points at the seed 1: solvable. Segment
  // 4 is pointed at by the seed but its own row is zero: unsolvable.
  cv::Mat W = cv::Mat::zeros(4, 4, CV_32F);
  // Indices start at 0, segments at 1: W(1, 2) is the weight in segment 2's row towards segment 3.
  // With f2 = f3 and f3 = 0.25 * 1 + 0.75 * f2, both come out as 1 for class 1, and seed 4 has no
  // influence.
  W.at<float>(1, 2) = 0.5f;
  W.at<float>(2, 0) = 0.25f;
  W.at<float>(2, 1) = 0.75f;
  expectMatchesReference(W, labels({1, 0, 0, 2}), 2);
  cv::Mat fLabels;
  EXPECT_EQ(propagate(W, labels({1, 0, 0, 2}), 2, fLabels), "");
  EXPECT_LE(cv::norm(fLabels.row(1), cv::Mat((cv::Mat_<float>(1, 2) << 1, 0)), cv::NORM_INF), 1e-6);
  // The link lies in the seed's row, and a seed's row takes no part in the system. With segment 4
  // no longer seeded, its zero row makes Luu singular.
  W.at<float>(0, 3) = 1.f;
  EXPECT_EQ(propagate(W, labels({1, 0, 0, 0}), 2, fLabels), kUnsolvable);
  expectMatchesReference(W, labels({1, 0, 0, 0}), 2);
}

TEST(harmonicSemiSupervised, DiagonalWeightsCancel) {
  cv::Mat W = chain();
  // The row sum is 1 + 5 + 1 = 7, less the diagonal 5 leaves 2, so the answer stays 1/2.
  W.at<float>(1, 1) = 5.f;
  cv::Mat fLabels;
  EXPECT_EQ(propagate(W, labels({1, 0, 2}), 2, fLabels), "");
  EXPECT_FLOAT_EQ(fLabels.at<float>(1, 0), 0.5f);
}

TEST(harmonicSemiSupervised, RejectsSeedsAndTypesItCannotUse) {
  cv::Mat fLabels;
  EXPECT_EQ(propagate(chain(), labels({3, 0, 1}), 2, fLabels),
            "harmonicSemiSupervised: a seed's class lies outside 1..2\n");
  EXPECT_TRUE(fLabels.empty());
  // Only 0 means unseeded; a negative class is an error just like one above numClasses.
  EXPECT_EQ(propagate(chain(), labels({-1, 0, 1}), 2, fLabels),
            "harmonicSemiSupervised: a seed's class lies outside 1..2\n");
  EXPECT_TRUE(fLabels.empty());
  cv::Mat W64;
  chain().convertTo(W64, CV_64F);
  EXPECT_EQ(propagate(W64, labels({1, 0, 2}), 2, fLabels),
            "harmonicSemiSupervised: W should be a CV_32F matrix\n");
  EXPECT_TRUE(fLabels.empty());
  cv::Mat floatLabels = (cv::Mat_<float>(3, 1) << 1, 0, 2);
  EXPECT_EQ(propagate(chain(), floatLabels, 2, fLabels),
            "harmonicSemiSupervised: Labels should be a CV_32S column\n");
  EXPECT_EQ(propagate(chain(), labels({1, 0, 2}), 0, fLabels),
            "harmonicSemiSupervised: numClasses should be 1 or more\n");
}

// Bit for bit, NaN included.
bool sameBits(const cv::Mat& a, const cv::Mat& b) {
  // memcmp lets equal NaNs match and tells 0 from -0, neither of which == would do. It reads each
  // matrix as one block, so both must be continuous; a view cut out of a larger matrix would not
  // do. Empty matrices are settled by size and type alone.
  return a.size() == b.size() && a.type() == b.type() &&
         (a.empty() || std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0);
}

// A random region-like graph of m segments as a cv::SparseMat: each links to a few others, with
// some stored zeros (which are no edges), some diagonal weights, and in the non-symmetric case
// weights that differ per direction or exist in one direction only.
cv::SparseMat randomGraph(int m, bool symmetric, std::mt19937& rng) {
  const int sizes[] = {m, m};
  cv::SparseMat W(2, sizes, CV_32F);
  std::uniform_real_distribution<float> weight(0.f, 1.f);
  for (int i = 0; i < m; ++i) {
    // Zero to three links leave some segments without any, so both solvable and unsolvable graphs
    // can turn up.
    const int links = static_cast<int>(rng() % 4);
    for (int k = 0; k < links; ++k) {
      const int j = static_cast<int>(rng() % m);
      const float w = rng() % 9 == 0 ? 0.f : weight(rng);
      // ref creates the element if it is absent and otherwise overwrites it, so drawing a pair
      // again replaces its weight. In the symmetric case both directions are written together and
      // cannot drift apart. j may equal i, which gives the diagonal weights.
      W.ref<float>(i, j) = w;
      if (symmetric) {
        W.ref<float>(j, i) = w;
      } else if (rng() % 2 == 0) {
        W.ref<float>(j, i) = weight(rng);
      }
    }
  }
  return W;
}

TEST(harmonicSemiSupervised, CompressedRowsGiveTheDenseResultExactly) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 24; ++trial) {
    const int m = 2 + static_cast<int>(rng() % 300);
    const bool symmetric = trial % 3 != 0;
    const cv::SparseMat sparse = randomGraph(m, symmetric, rng);
    cv::Mat dense(m, m, CV_32F);
    // Elements that the sparse matrix does not store become zeros, so both forms describe the same
    // graph.
    sparse.copyTo(dense);
    const SparseAffinity rows = sparseAffinityOf(sparse);
    ASSERT_EQ(rows.m, m);
    // A session of clicks, each seeding one more segment (or seeding one again).
    cv::Mat Labels = cv::Mat::zeros(m, 1, CV_32S);
    for (int click = 0; click < 8; ++click) {
      // Labels is kept between clicks, so the number of seeds grows, and a segment hit again may
      // change class.
      Labels.at<int>(static_cast<int>(rng() % m)) = 1 + click % 2;
      cv::Mat fromDense, fromRows;
      const std::string saidDense = propagate(dense, Labels, 2, fromDense);
      // propagate takes a dense W only, so the capture is written out here for the compressed
      // overload.
      testing::internal::CaptureStdout();
      fromRows = harmonicSemiSupervised(rows, Labels, 2);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), saidDense);
      EXPECT_TRUE(sameBits(fromRows, fromDense)) << "m " << m << ", click " << click;
    }
  }
}

TEST(harmonicSemiSupervised, CompressedRowsReportLikeDenseOnes) {
  // Unseeded, wrong seeds, no seeds, an isolated segment: the same results and messages.
  cv::Mat W = chain();
  W.at<float>(0, 0) = std::numeric_limits<float>::quiet_NaN();  // on the diagonal: cancels
  const SparseAffinity rows = sparseAffinityOf(W);
  cv::Mat isolated = cv::Mat::zeros(4, 4, CV_32F);
  chain().copyTo(isolated(cv::Rect(0, 0, 3, 3)));
  const SparseAffinity isolatedRows = sparseAffinityOf(isolated);
  struct Case {
    // Held by reference: the matrices and compressed rows are locals declared above and outlive
    // the table.
    const cv::Mat& dense;
    const SparseAffinity& rows;
    cv::Mat Labels;
    int numClasses;
  } cases[] = {{W, rows, labels({0, 0, 0}), 2},
               {W, rows, labels({3, 0, 1}), 2},
               {W, rows, labels({1, 0, 2}), 0},
               {W, rows, labels({1, 2, 2}), 2},
               {isolated, isolatedRows, labels({1, 0, 0, 0}), 2},
               {W, rows, cv::Mat((cv::Mat_<float>(3, 1) << 1, 0, 2)), 2}};
  for (const Case& k : cases) {
    cv::Mat fromDense;
    const std::string said = propagate(k.dense, k.Labels, k.numClasses, fromDense);
    testing::internal::CaptureStdout();
    const cv::Mat fromRows = harmonicSemiSupervised(k.rows, k.Labels, k.numClasses);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), said);
    EXPECT_TRUE(sameBits(fromRows, fromDense)) << said;
  }
}

TEST(sparseAffinityOf, RowsHoldTheNonZerosWithAscendingColumns) {
  const int sizes[] = {3, 3};
  cv::SparseMat W(2, sizes, CV_32F);
  // Inserted out of order on purpose of the check below: the columns must come out ascending,
  // whatever the order of insertion or the hash order of cv::SparseMat.
  W.ref<float>(2, 0) = 0.5f;
  W.ref<float>(0, 2) = 0.25f;
  W.ref<float>(0, 1) = 0.75f;
  W.ref<float>(1, 1) = 0.f;  // stored, but no edge
  W.ref<float>(2, 2) = 2.f;
  cv::Mat dense(3, 3, CV_32F);
  W.copyTo(dense);
  for (const SparseAffinity& rows : {sparseAffinityOf(W), sparseAffinityOf(dense)}) {
    EXPECT_EQ(rows.m, 3);
    // Row i occupies the entries from rowStart[i] up to, not including, rowStart[i + 1]. Row 0 has
    // entries 0 and 1 (columns 1 and 2), row 1 is empty because 2 = 2, and row 2 has entries 2 and
    // 3, its diagonal weight among them.
    EXPECT_EQ(rows.rowStart, (std::vector<int>{0, 2, 2, 4}));
    EXPECT_EQ(rows.cols, (std::vector<int>{1, 2, 0, 2}));
    EXPECT_EQ(rows.values, (std::vector<float>{0.75f, 0.25f, 0.5f, 2.f}));
  }
  EXPECT_EQ(sparseAffinityOf(cv::SparseMat()).m, 0);

  const int wrongSizes[] = {3, 4};
  // One matrix is not square, the other holds doubles; both must give m = 0 and a message.
  const cv::SparseMat wrong[] = {cv::SparseMat(2, wrongSizes, CV_32F),
                                 cv::SparseMat(2, sizes, CV_64F)};
  for (const cv::SparseMat& matrix : wrong) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(sparseAffinityOf(matrix).m, 0);
    // rfind with position 0 can match only at the start, so this requires the message to begin
    // with the function's name.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("sparseAffinityOf: ", 0), 0U);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(sparseAffinityOf(cv::Mat::zeros(3, 4, CV_32F)).m, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("sparseAffinityOf: ", 0), 0U);
}

// Death tests match their pattern against standard error, while the messages go to std::cout. The
// buffer is not restored because the statement runs in a child process that is expected to exit,
// which leaves the parent's std::cout untouched.
void callWithMessagesOnStderr(const cv::Mat& W, const cv::Mat& Labels) {
  std::cout.rdbuf(std::cerr.rdbuf());  // let the death test see the message
  harmonicSemiSupervised(W, Labels, 2);
}

TEST(harmonicSemiSupervisedDeathTest, MismatchedShapesEndWithStatusOne) {
  // EXPECT_EXIT needs both the exit status 1 and the message. Here 4 labels meet a 3 x 3 matrix;
  // the next two cases have fitting labels but a W that is not square or has two channels.
  EXPECT_EXIT(callWithMessagesOnStderr(chain(), labels({1, 0, 2, 0})), testing::ExitedWithCode(1),
              "harmonicSemiSupervised: The dimension of Labels do not match the dimension of W");
  EXPECT_EXIT(callWithMessagesOnStderr(cv::Mat::zeros(3, 4, CV_32F), labels({1, 0, 2})),
              testing::ExitedWithCode(1),
              "Number of elements in prCols doesn't match the width of the matrix");
  EXPECT_EXIT(
      callWithMessagesOnStderr(cv::Mat(3, 3, CV_32FC2, cv::Scalar::all(0)), labels({1, 0, 2})),
      testing::ExitedWithCode(1), "matrixToD: the matrix should have only one channel!");
  const SparseAffinity rows = sparseAffinityOf(chain());
  // The helper takes a dense W, so the redirection is repeated for the compressed overload, here
  // with 2 labels for 3 segments.
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        harmonicSemiSupervised(rows, labels({1, 0}), 2);
      },
      testing::ExitedWithCode(1),
      "harmonicSemiSupervised: The dimension of Labels do not match the dimension of W");
}

}  // namespace
}  // namespace pollendrift
