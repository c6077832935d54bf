#pragma once
// Optical-flow filter: follows the previous frame's points into the current frame with pyramidal
// Lucas-Kanade flow and keeps the flowed points while they move coherently (small variance of the
// displacements relative to the face's size); otherwise it restarts from the freshly fitted points.
#include <opencv2/core.hpp>

#include <vector>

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
  void Reset() override;
  void Dispose() override;

  double diffCheckSensitivity = 1.0;

 protected:
  virtual void InitializeOpticalFlow();
  virtual void DisposeOpticalFlow();

 private:
  bool FlowCoherent(bool drawDebugPoints);
  void ToGrey(const cv::Mat& img, cv::Mat& target) const;
  static void LoadPoints(const std::vector<cv::Point2d>& points, cv::Mat& mat);
  static void ReadPoints(const cv::Mat& mat, std::vector<cv::Point2d>& points);

  bool flag = false;
  double diffDlib;
  cv::Mat prevTrackPtsMat;
  cv::Mat prevgray, gray;
  std::vector<cv::Point2d> prevTrackPts, nextTrackPts;
  cv::Mat mOP2fPrevTrackPts, mOP2fNextTrackPts;
  cv::Mat status, err;
};

}  // namespace facereel
