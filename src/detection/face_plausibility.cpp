#include "detection/face_plausibility.h"

#include "detection/face_boxes.h"

namespace facereel {
namespace {

// A box centred on a followed face is that face found again. Mere overlap is not enough: a false box
// on the wallpaper beside a face overlaps it and would be let through, and followed from then on.
bool FollowedFaceExplains(const cv::Rect& candidate, const std::vector<TrackedRect>& followed) {
  const cv::Point centre = BoxCentre(candidate);
  for (const TrackedRect& face : followed)
    if (face.state != TrackedState::DELETED &&
        cv::Rect(face.x, face.y, face.width, face.height).contains(centre))
      return true;
  return false;
}

}  // namespace

void ConfirmNewFaces(const cv::Mat& frame, std::vector<cv::Rect>& candidates,
                     const std::vector<TrackedRect>& followed, BlazeFaceDetector& detector) {
  std::erase_if(candidates, [&](const cv::Rect& c) {
    return !FollowedFaceExplains(c, followed) && detector.FaceScore(frame, c) < kPlausibleFaceScore;
  });
}

}  // namespace facereel
