#include "eval/pollendrift_method.hpp"

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "app/preparation.hpp"
#include "features/color_histograms.hpp"
#include "features/spatial_affinity.hpp"
#include "regiongraph/region_adjacency.hpp"
#include "visualization/label_rendering.hpp"

namespace pollendrift {

PollendriftSession startPollendrift(const cv::Mat& image) {
  PollendriftSession session;
  Preparation run = preparePhoto(image);
  session.m = run.m;
  ImIntSeg& record = session.record;
  record.image = run.inputImage;
  record.segmentation = run.segmentation;
  record.numOfClasses = 2;
  if (run.m <= 0) return session;

  // INTERIM until the preparation carries steps 6-12: the driver's histograms, affinity and
  // contour view with its constants.
  const std::vector<std::vector<float>> featureVectors =
      getFeatureVectors_colorHist(run.inputImage, 16, run.segmentation);
  const cv::SparseMat adjacencyMatrix = getWeightedAdjacencyMatrix(run.segmentation);
  const cv::SparseMat spatialMatrix =
      getSpatial_colorHist(featureVectors, adjacencyMatrix, 4.0f, 0.5f);
  cv::Mat W(run.m, run.m, CV_32F);
  spatialMatrix.copyTo(W);
  const cv::Mat contourImage_ =
      getSpatialOnContours(run.inputImage, run.segmentation, spatialMatrix);
  cv::Mat contourImage(run.inputImage.rows, run.inputImage.cols, CV_8UC3);
  cv::cvtColor(contourImage_, contourImage, cv::COLOR_GRAY2BGR);
  cv::add(contourImage, run.inputImage, contourImage);

  record.W = W;
  record.Labels = cv::Mat::zeros(run.m, 1, CV_32S);
  record.fLabels = cv::Mat::zeros(run.m, 2, CV_32F);
  record.contourImage = contourImage;
  record.labelsOnContourImage = contourImage;
  return session;
}

cv::Mat pollendriftClick(PollendriftSession& session, const Click& click) {
  ImIntSeg& record = session.record;
  if (session.m <= 0) return cv::Mat::zeros(record.image.size(), CV_32S);
  applyClick(record, click.positive ? cv::EVENT_LBUTTONDOWN : cv::EVENT_RBUTTONDOWN, click.col,
             click.row);
  return labelsToMask(record.segmentation, record.fLabels);
}

}  // namespace pollendrift
