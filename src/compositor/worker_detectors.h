#pragma once
// The detectors the look-ahead searches with (the Haar cascade, dlib's detector, BlazeFace), and its
// searches over them (FramePrefetch::Searches). None of them may run on two threads at once: each
// worker of a template's look-ahead has a set of its own, made from the model files (the landmark
// model itself is loaded once and shared), while the live look-ahead, which searches on the
// compositor's own thread (or on a worker only while the compositor waits for it in
// FramePrefetch::PushAndTake), borrows the compositor's set instead of building a second.
//
//   auto own = std::make_shared<WorkerDetectors>(WorkerDetectors::Files{cascade, model, blazeFace});
//   FramePrefetch::Searches searches = SearchesOver(own, wholeByBlazeFace, corners);
#include <memory>
#include <opencv2/objdetect.hpp>
#include <string>

#include "bridge/landmark_detector.h"
#include "compositor/frame_prefetch.h"
#include "detection/blaze_face_detector.h"

namespace facereel {

class WorkerDetectors {
 public:
  // The model files of a set of its own.
  struct Files {
    std::string cascade, shapePredictor;
    std::string blazeFace;  // empty: none
  };
  // A set of its own from these files. BlazeFace is loaded at once, the cascade and dlib's detector
  // when first needed: with BlazeFace finding the faces they may never be, and making them would hold
  // up the first frames.
  explicit WorkerDetectors(Files files);
  // The compositor's set, lent. Requires: it outlives this one and is not used while this one is.
  WorkerDetectors(cv::CascadeClassifier& cascade, LandmarkDetector& landmarks, BlazeFaceDetector* blazeFace);
  WorkerDetectors(const WorkerDetectors&) = delete;
  WorkerDetectors& operator=(const WorkerDetectors&) = delete;

  cv::CascadeClassifier& cascade();
  LandmarkDetector& landmarks();
  BlazeFaceDetector* blazeFace() { return blazeFace_; }

 private:
  const Files files_;
  std::unique_ptr<cv::CascadeClassifier> ownCascade_;
  std::unique_ptr<LandmarkDetector> ownLandmarks_;
  std::unique_ptr<BlazeFaceDetector> ownBlazeFace_;
  cv::CascadeClassifier* cascade_ = nullptr;
  LandmarkDetector* landmarks_ = nullptr;
  BlazeFaceDetector* blazeFace_ = nullptr;
};

// The searches of a worker over `detectors`: whole frames by BlazeFace when wholeByBlazeFace, else by
// the cascade or dlib's detector as asked; round the faces followed by the cascade; the corner squares
// for small faces by BlazeFace when `corners`. Requires: a BlazeFace detector in the set for either.
FramePrefetch::Searches SearchesOver(std::shared_ptr<WorkerDetectors> detectors, bool wholeByBlazeFace,
                                     bool corners);

}  // namespace facereel
