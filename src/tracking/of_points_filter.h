#pragma once
// Optical-flow filter: follows the previous frame's points into the current frame with pyramidal
// Lucas-Kanade flow and keeps the flowed points while they move coherently (small variance of the
// displacements relative to the face's size); otherwise it restarts from the freshly fitted points.
#include <opencv2/core.hpp>

#include <memory>
#include <vector>

#include "tracking/flow_pyramid.h"
#include "tracking/points_filter_base.h"

namespace facereel {

class OFPointsFilter : public PointsFilterBase {
 public:
  explicit OFPointsFilter(int numberOfElements);

  // img is read (RGBA, RGB or grey). Debug: logs "variance:<value>" and "Optical Flow" or "DLIB", and
  // draws radius-2 filled circles, blue at the flowed points or red at the fitted ones. An empty frame
  // (or one whose size changed since the previous call) computes no flow; dstPoints keeps its content.
  std::vector<engine::Vector2>* Process(cv::Mat& img, const std::vector<engine::Vector2>* srcPoints,
                                        std::vector<engine::Vector2>* dstPoints = nullptr,
                                        bool drawDebugPoints = false) override;
  // As Process, with the frame given as its flow pyramid, which the filter holds until the next
  // frame's (the frame's other filters may read it meanwhile); draws no debug points.
  std::vector<engine::Vector2>* Process(std::shared_ptr<const FlowPyramid> frame,
                                        const std::vector<engine::Vector2>* srcPoints,
                                        std::vector<engine::Vector2>* dstPoints = nullptr);
  void Reset() override;
  void Dispose() override;

  // Process in two halves, for a caller that fits the points while the flow runs: once a first frame
  // was seen (FlowsBeforeFit), the flow needs only the frame, not the fitted points. Flow(img) then
  // Settle(img, src, dst) give what Process(img, src, dst) gives, except that a src of the wrong
  // length throws in Settle, after the flow. Requires FlowsBeforeFit() for Flow.
  bool FlowsBeforeFit() const { return flag; }
  void Flow(const cv::Mat& img, bool drawDebugPoints = false);
  void Flow(std::shared_ptr<const FlowPyramid> frame, bool drawDebugPoints = false);
  std::vector<engine::Vector2>* Settle(cv::Mat& img, const std::vector<engine::Vector2>* srcPoints,
                                       std::vector<engine::Vector2>* dstPoints = nullptr,
                                       bool drawDebugPoints = false);

  double diffCheckSensitivity = 1.0;

 protected:
  virtual void InitializeOpticalFlow();
  virtual void DisposeOpticalFlow();

 private:
  // The first call's set-up: the frame becomes its own previous one, the points the previous points.
  void Start(const std::shared_ptr<const FlowPyramid>& frame, const std::vector<engine::Vector2>& src);
  bool FlowCoherent(bool drawDebugPoints);
  // Frame points to the pyramid's pixels (`scale` frame pixels each) and back.
  static void LoadPoints(const std::vector<cv::Point2d>& points, int scale, cv::Mat& mat);
  static void ReadPoints(const cv::Mat& mat, int scale, std::vector<cv::Point2d>& points);

  bool flag = false;
  bool flowed = false;    // Flow ran for the frame Settle is to finish
  bool flowable = false;  // that frame could be flowed into (sizes and types match the previous)
  bool coherent = false;  // and the flowed points moved together
  double diffDlib;
  cv::Mat prevTrackPtsMat;
  std::shared_ptr<const FlowPyramid> prevFrame, frame_;  // the frame before and the one flowed into
  FlowPyramidPool ownPyramids;                           // for the frames given as images
  std::vector<cv::Point2d> prevTrackPts, nextTrackPts;
  cv::Mat mOP2fPrevTrackPts, mOP2fNextTrackPts;
  cv::Mat status, err;
};

}  // namespace facereel
