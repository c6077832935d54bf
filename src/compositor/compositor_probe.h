#pragma once
// The one seam through which tests and benches reach inside a compositor: its working objects and mask
// state, as Run and mask preparation left them, and the session flag a test sets by hand. Nothing in
// the system includes it (scripts/check-layers fails if something does): controllers reach the
// compositor through CompositorControls, the app through its public operations.
//
//   CompositorProbe probe(compositor);
//   probe.rectangleTracker()->GetObjects(faces, true);
#include "compositor/video_capture_vizorel.h"

namespace facereel {

class CompositorProbe {
 public:
  explicit CompositorProbe(VideoCaptureVizorel& compositor) : c_(compositor) {}

  // Working objects; absent (null or empty) before the first Run.
  TemplateReader* capture() const { return c_.capture.get(); }
  const FramePrefetch* framePrefetch() const { return c_.framePrefetch.get(); }
  const BlazeFaceDetector* blazeFace() const { return c_.blazeFace.get(); }
  const std::optional<cv::Mat>& rgbMat() const { return c_.rgbMat; }
  const engine::TexturePtr& texture() const { return c_.texture; }
  const RectangleTracker* rectangleTracker() const { return c_.rectangleTracker.get(); }
  // The faces' records; their filters are the filters themselves, so that a test can probe what they
  // remember by running them.
  FollowedFaces& followedFaces() const { return c_.followedFaces_; }
  const FaceMaskColorCorrector* faceMaskColorCorrector() const {
    return c_.maskStage_ ? &c_.maskStage_->colorCorrector() : nullptr;
  }
  TrackedMeshOverlay* meshOverlay() const { return c_.meshOverlay.get(); }
  const engine::SceneObjectHandle& newBaseObject() const { return c_.newBaseObject; }

  // Mask state.
  const engine::TexturePtr& faceMaskTexture() const { return c_.faceMaskTexture; }
  const engine::Rect& faceRectInMask() const { return c_.faceRectInMask; }
  const SharedPointList& faceLandmarkPointsInMask() const { return c_.faceLandmarkPointsInMask; }
  const engine::TexturePtr& imgTexture() const { return c_.imgTexture; }

  // Session flag: false makes the next Run build a new mask mesh template.
  bool& isfirsttime() const { return c_.isfirsttime; }

 private:
  VideoCaptureVizorel& c_;
};

}  // namespace facereel
