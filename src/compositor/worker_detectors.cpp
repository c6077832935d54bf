#include "compositor/worker_detectors.h"

#include <utility>

#include "detection/face_detection.h"
#include "detection/face_region_search.h"
#include "detection/small_faces.h"

namespace facereel {

WorkerDetectors::WorkerDetectors(Files files) : files_(std::move(files)) {
  if (!files_.blazeFace.empty()) {
    ownBlazeFace_ = std::make_unique<BlazeFaceDetector>(files_.blazeFace);
    blazeFace_ = ownBlazeFace_.get();
  }
}

WorkerDetectors::WorkerDetectors(cv::CascadeClassifier& cascade, LandmarkDetector& landmarks,
                                 BlazeFaceDetector* blazeFace)
    : cascade_(&cascade), landmarks_(&landmarks), blazeFace_(blazeFace) {}

cv::CascadeClassifier& WorkerDetectors::cascade() {
  if (!cascade_) {
    ownCascade_ = std::make_unique<cv::CascadeClassifier>(LoadCascade(files_.cascade));
    cascade_ = ownCascade_.get();
  }
  return *cascade_;
}

LandmarkDetector& WorkerDetectors::landmarks() {
  if (!landmarks_) {
    ownLandmarks_ = std::make_unique<LandmarkDetector>(files_.shapePredictor);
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
