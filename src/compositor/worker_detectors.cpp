#include "compositor/worker_detectors.h"

#include <utility>

#include "detection/face_detection.h"
#include "detection/face_region_search.h"
#include "detection/small_faces.h"

namespace facereel {

WorkerDetectors::WorkerDetectors(std::string cascadePath, std::string shapePredictorPath,
                                 const std::string& blazeFacePath)
    : cascadePath_(std::move(cascadePath)), shapePredictorPath_(std::move(shapePredictorPath)) {
  if (!blazeFacePath.empty()) {
    ownBlazeFace_ = std::make_unique<BlazeFaceDetector>(blazeFacePath);
    blazeFace_ = ownBlazeFace_.get();
  }
}

WorkerDetectors::WorkerDetectors(cv::CascadeClassifier& cascade, LandmarkDetector& landmarks,
                                 BlazeFaceDetector* blazeFace)
    : cascade_(&cascade), landmarks_(&landmarks), blazeFace_(blazeFace) {}

cv::CascadeClassifier& WorkerDetectors::cascade() {
  if (!cascade_) {
    ownCascade_ = std::make_unique<cv::CascadeClassifier>(LoadCascade(cascadePath_));
    cascade_ = ownCascade_.get();
  }
  return *cascade_;
}

LandmarkDetector& WorkerDetectors::landmarks() {
  if (!landmarks_) {
    ownLandmarks_ = std::make_unique<LandmarkDetector>(shapePredictorPath_);
    landmarks_ = ownLandmarks_.get();
  }
  return *landmarks_;
}

FramePrefetch::Searches SearchesOver(std::shared_ptr<WorkerDetectors> detectors, bool wholeByBlazeFace,
                                     bool corners) {
  FramePrefetch::Detect detect = [detectors, wholeByBlazeFace](const cv::Mat& rgb, bool useDlib,
                                                               const std::vector<cv::Rect>* around,
                                                               cv::Mat& gray) {
    if (!around && wholeByBlazeFace) return DetectBlazeFaceRects(rgb, *detectors->blazeFace());
    if (around) return DetectHaarFacesAround(rgb, *around, detectors->cascade(), gray);
    return DetectFrameFaces(rgb, useDlib, detectors->cascade(), detectors->landmarks(), gray);
  };
  FramePrefetch::SearchCorner searchCorner;
  if (corners)
    searchCorner = [detectors](const cv::Mat& rgb, int tile) {
      return detectors->blazeFace()->DetectTile(rgb, tile, kCornerFaceScore);
    };
  return FramePrefetch::Searches(std::move(detect), std::move(searchCorner));
}

}  // namespace facereel
