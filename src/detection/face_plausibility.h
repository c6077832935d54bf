#pragma once
// A second opinion on new faces: the Haar cascade also fires on wallpaper, fruit and folds of cloth,
// and each such box would become a mask. A box that no followed face explains is kept only when
// BlazeFace, a detector of a different kind that sees faces of any size in the box's surroundings,
// scores a face in it.
#include <opencv2/core.hpp>
#include <vector>

#include "detection/blaze_face_detector.h"
#include "tracking/tracked_rect.h"

namespace facereel {

// BlazeFace's score above which a candidate box holds a face: faces score 0.8 to 1, the wallpaper,
// walls and dogs that fool the cascade below 0.3.
inline constexpr float kPlausibleFaceScore = 0.5f;

// Requires: frame is a continuous 8-bit RGB matrix.
// Ensures: removes from candidates (order kept) each box whose centre lies in no followed face's box
//   (state not DELETED) and whose BlazeFace score (BlazeFaceDetector::FaceScore) is below
//   kPlausibleFaceScore.
void ConfirmNewFaces(const cv::Mat& frame, std::vector<cv::Rect>& candidates,
                     const std::vector<TrackedRect>& followed, BlazeFaceDetector& detector);

}  // namespace facereel
