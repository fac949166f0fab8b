/*
 * Runs both spectral clustering functions on a graph of two dense groups and checks the labels as
 * well as the text printed on the way. The clustering tests capture standard output around the
 * call, cut it into lines and compare it with a trace whose last line is rebuilt from the returned
 * labels. Further tests cover the scaled Laplacian entry by entry, inputs refused with an empty
 * result and one line of text, and inputs that end the process and so have to run in a child.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "learning/laplacian.hpp"
#include "learning/spectral_clustering.hpp"

namespace pollendrift {
namespace {

// Two complete groups of four nodes (weights 1 inside, a little stronger in the second group)
// joined by one weak edge between node 3 and node 4.
cv::Mat twoGroups() {
  cv::Mat W(8, 8, CV_32F, cv::Scalar(0));
  for (int a = 0; a < 8; ++a) {
    for (int b = 0; b < 8; ++b) {
      // a / 4 is 0 for nodes 0 to 3 and 1 for nodes 4 to 7, so only nodes of one group are linked
      // here, and a != b keeps the diagonal at zero.
      if (a != b && a / 4 == b / 4) W.at<float>(a, b) = a < 4 ? 1.f : 1.5f;
    }
  }
  W.at<float>(3, 4) = W.at<float>(4, 3) = 0.01f;
  return W;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Labels are compared with each other and not with fixed numbers, because either group may be
// given either number.
void expectTwoGroups(const std::vector<int>& clusters) {
  ASSERT_EQ(clusters.size(), 8u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(clusters[i], clusters[0]);
  for (int i = 5; i < 8; ++i) EXPECT_EQ(clusters[i], clusters[4]);
  EXPECT_NE(clusters[0], clusters[4]);
}

// The trace: singular line (when present), eigenvalues, the eigCols table (name, header, rule,
// four rows, empty line) and the clusters, the value lines ending with a blank.
void expectTrace(const std::vector<std::string>& out, bool singular, int n, int k,
                 const std::vector<int>& clusters) {
  const size_t first = singular ? 1 : 0;
  // One eigenvalue line, eight table lines and one cluster line make 10, or 11 with the singular
  // line. This has to hold before out is indexed below.
  ASSERT_EQ(out.size(), first + 1 + 8 + 1);
  if (singular) {
    EXPECT_EQ(out[0], "The matrix is singular:((((((((((((((((((((((((");
  }
  std::istringstream eigenvalues(out[first]);
  std::vector<float> values;
  for (float v; eigenvalues >> v;) values.push_back(v);
  EXPECT_EQ(values.size(), static_cast<size_t>(n));
  // Eigenvalues are expected largest first; equal neighbours are allowed.
  for (size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i - 1], values[i]);
  EXPECT_EQ(out[first].back(), ' ');
  EXPECT_EQ(out[first + 1], "eigCols");
  // For k = 2 the header is a blank and a tab, then 1 and 2, each followed by a tab.
  std::string header = " \t";
  for (int j = 1; j <= k; ++j) header += std::to_string(j) + "\t";
  EXPECT_EQ(out[first + 2], header);
  EXPECT_EQ(out[first + 3], std::string(150, '-'));
  for (int r = 0; r < 4; ++r)
    EXPECT_EQ(out[first + 4 + r].rfind(std::to_string(r + 1) + "|\t", 0), 0u);
  EXPECT_EQ(out[first + 8], "");
  std::string labels;
  for (const int c : clusters) labels += std::to_string(c) + " ";
  EXPECT_EQ(out[first + 9], labels);
}

TEST(unnormalizedSpectralClustering, SplitsTwoGroupsJoinedByAWeakEdge) {
  // Sets OpenCV's default generator to a fixed state, so random choices drawn from it repeat from
  // run to run.
  cv::theRNG().state = 1;
  testing::internal::CaptureStdout();
  const std::vector<int> clusters = unnormalizedSpectralClustering(twoGroups(), 2);
  const std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
  expectTwoGroups(clusters);
  // D - W is singular: its rows sum to zero.
  expectTrace(out, true, 8, 2, clusters);
}

TEST(normalizedSpectralClustering, SplitsTwoGroupsJoinedByAWeakEdge) {
  cv::theRNG().state = 1;
  testing::internal::CaptureStdout();
  const std::vector<int> clusters = normalizedSpectralClustering(twoGroups(), 2);
  const std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
  expectTwoGroups(clusters);
  ASSERT_FALSE(out.empty());
  // The singular line is optional here: if the output opens with it, expectTrace looks for the
  // rest one line further down.
  expectTrace(out, out[0].rfind("The matrix is singular", 0) == 0, 8, 2, clusters);
}

TEST(normalizedSpectralClustering, ClustersRunFromZeroToKMinusOne) {
  // k = 8 equals the node count and is accepted here, while the unnormalized variant is expected
  // to refuse it below.
  for (const int k : {1, 3, 8}) {
    cv::theRNG().state = 3;
    testing::internal::CaptureStdout();
    const std::vector<int> clusters = normalizedSpectralClustering(twoGroups(), k);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(clusters.size(), 8u) << "k = " << k;
    for (const int c : clusters) {
      EXPECT_GE(c, 0);
      EXPECT_LT(c, k);
    }
  }
}

TEST(getNormalizedLaplacianMatrix, UnitDiagonalAndScaledWeights) {
  const cv::Mat W = (cv::Mat_<float>(3, 3) << 0, 1, 0, 1, 0, 3, 0, 3, 0);
  const cv::Mat L = getNormalizedLaplacianMatrix(W);
  ASSERT_EQ(L.type(), CV_32F);
  // Degrees are the row sums of W. Entry (0, 1), for example, should be -1 / sqrt(1 * 4) = -0.5.
  const float degree[3] = {1, 4, 3};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const float expected =
          (i == j ? 1.f : 0.f) - W.at<float>(i, j) / std::sqrt(degree[i] * degree[j]);
      EXPECT_NEAR(L.at<float>(i, j), expected, 1e-6) << i << "," << j;
    }
  }
  EXPECT_TRUE(getNormalizedLaplacianMatrix(cv::Mat(0, 0, CV_32F)).empty());
}

TEST(spectralClustering, RefusesTooFewNodesAndKOutOfRange) {
  struct Refused {
    cv::Mat adjacency;
    int k;
    bool normalized;
  };
  const Refused cases[] = {
      {cv::Mat(3, 3, CV_32F, cv::Scalar(1)), 1, false},
      {cv::Mat(3, 3, CV_32F, cv::Scalar(1)), 1, true},
      {twoGroups(), 0, false},
      {twoGroups(), 8, false},
      {twoGroups(), 0, true},
      {twoGroups(), 9, true},
      {twoGroups(), -2, true},
      {cv::Mat(8, 8, CV_64F, cv::Scalar(1)), 2, true},
      {cv::Mat(8, 8, CV_8U, cv::Scalar(1)), 2, false},
  };
  for (const Refused& c : cases) {
    testing::internal::CaptureStdout();
    const std::vector<int> clusters = c.normalized
                                          ? normalizedSpectralClustering(c.adjacency, c.k)
                                          : unnormalizedSpectralClustering(c.adjacency, c.k);
    const std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(clusters.empty());
    // A refusal prints a single line opening with the function's name, and none of the trace.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind(c.normalized ? "normalizedSpectralClustering: "
                                        : "unnormalizedSpectralClustering: ",
                           0),
              0u)
        << out[0];
  }
}

TEST(spectralClustering, IsolatedNodeIsReportedByTheNormalizedVariant) {
  cv::Mat W = twoGroups();
  // Clearing both the row and the column keeps W symmetric and gives node 7 degree 0, by whose
  // root the scaling would divide.
  W.row(7).setTo(0);
  W.col(7).setTo(0);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(normalizedSpectralClustering(W, 2).empty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "normalizedSpectralClustering: the Laplacian has non-finite entries (a node without "
            "edges?)\n");
}

TEST(spectralClusteringDeathTest, NonSquareAdjacencyEndsWithStatusOne) {
  const cv::Mat wide(3, 4, CV_32F, cv::Scalar(1));
  EXPECT_EXIT(unnormalizedSpectralClustering(wide, 1), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(normalizedSpectralClustering(wide, 1), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(getNormalizedLaplacianMatrix(wide), testing::ExitedWithCode(1), "");
  // This matrix is square, so its channel count has to cause the exit, not its shape.
  const cv::Mat threeChannels(4, 4, CV_32FC3, cv::Scalar::all(1));
  EXPECT_EXIT(normalizedSpectralClustering(threeChannels, 1), testing::ExitedWithCode(1), "");
}

TEST(spectralClusteringDeathTest, NonSquareMessageComesFirstAndAlone) {
  // The message goes to standard output, which a death test cannot match; run it in a child
  // whose output is captured through a pipe instead.
  testing::internal::CaptureStdout();
  // The capture has to start before the fork, so that the child inherits the redirected standard
  // output.
  const pid_t child = fork();
  if (child == 0) {
    unnormalizedSpectralClustering(cv::Mat(3, 4, CV_32F, cv::Scalar(1)), 1);
    // Reached only if the call returns; status 0 then fails the check below. _Exit also keeps the
    // child from running the remaining tests.
    std::_Exit(0);
  }
  int status = 0;
  // The child must have ended before the capture is read, or its text could still be incomplete.
  waitpid(child, &status, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(out, "Adjacency matrix is not symmetric...\n");
}

}  // namespace
}  // namespace pollendrift
