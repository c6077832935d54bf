#include "compositor/edge_faces.h"

#include <algorithm>
#include <span>

#include "compositor/face_boxes.h"
#include "compositor/face_plausibility.h"

namespace facereel {
void KeepFacesAtTheEdge(const cv::Mat& frame, const RectangleTracker& tracker,
                        std::vector<cv::Rect>& detected, BlazeFaceDetector& detector) {
  const cv::Rect whole(0, 0, frame.cols, frame.rows);
  if (tracker.trackedObjects().empty()) return;
  // Kept between frames so that the per-frame path allocates nothing of its own.
  thread_local std::vector<cv::Rect> followed;
  PredictFollowedFaces(tracker, followed);
  const size_t found = detected.size();
  for (const cv::Rect& box : followed) {
    const int inside = (box & whole).area();
    // Beyond half out, too little of the face is left to fit its landmarks to.
    if (2 * inside < box.area() || inside == box.area()) continue;
    // Only the detector's own boxes count: those added here belong to other faces.
    if (AnyCentredIn(box, std::span<const cv::Rect>(detected.data(), found))) continue;
    if (detector.FaceScore(frame, box) >= kPlausibleFaceScore) detected.push_back(box);
  }
}

bool PadFrameForBoxes(const cv::Mat& frame, const std::vector<cv::Rect>& boxes, cv::Mat& padded,
                      cv::Point& offset) {
  int left = 0, top = 0, right = 0, bottom = 0;
  for (const cv::Rect& b : boxes) {
    left = std::max(left, -b.x), top = std::max(top, -b.y);
    right = std::max(right, b.br().x - frame.cols), bottom = std::max(bottom, b.br().y - frame.rows);
  }
  if (left + top + right + bottom == 0) return false;
  // A box far outside (a face already gone) is not worth a frame several times the size.
  const int limit = std::max(frame.cols, frame.rows) / 2;
  left = std::min(left, limit), top = std::min(top, limit), right = std::min(right, limit),
  bottom = std::min(bottom, limit);
  cv::copyMakeBorder(frame, padded, top, bottom, left, right, cv::BORDER_REPLICATE);
  offset = {left, top};
  return true;
}

}  // namespace facereel
