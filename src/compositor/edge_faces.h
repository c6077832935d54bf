#pragma once
// Faces leaving the frame. A detector stops seeing a face once a fifth or so of it is cut off by the
// frame's edge, and the face would fade out and be dropped while most of it is still in view. A
// followed face whose predicted box reaches over the edge is kept instead, as long as BlazeFace,
// seeing the frame's border pixels repeated beyond the edge, still scores a face there.
#include <opencv2/core.hpp>
#include <vector>

#include "compositor/blaze_face_detector.h"
#include "tracking/rectangle_tracker.h"

namespace facereel {

// Requires: frame is a continuous 8-bit RGB matrix; tracker has not yet been updated with `detected`.
// Ensures: appends to `detected` the predicted box (RectangleTracker::CreateCorrectionBySpeedOfRects)
//   of each followed face (not DELETED) that lies partly outside the frame, at most half, in which no
//   detected box is centred, and whose BlazeFace score there is at least kPlausibleFaceScore.
void KeepFacesAtTheEdge(const cv::Mat& frame, const RectangleTracker& tracker,
                        std::vector<cv::Rect>& detected, BlazeFaceDetector& detector);

// The landmark fit of a box that reaches outside the frame: dlib's shape predictor reads black beyond
// the image, which pulls the jaw and brows in. `padded` receives the frame with its border pixels
// repeated far enough for every box of `boxes`; `offset` is where the frame's origin lies in it.
// Returns false (and leaves padded alone) when every box lies inside the frame.
bool PadFrameForBoxes(const cv::Mat& frame, const std::vector<cv::Rect>& boxes, cv::Mat& padded,
                      cv::Point& offset);

}  // namespace facereel
