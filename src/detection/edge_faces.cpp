#include "detection/edge_faces.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "detection/face_boxes.h"
#include "detection/face_plausibility.h"

namespace facereel {
namespace {

// The box of a face cut by the frame's edge, from what BlazeFace sees of it with the border pixels
// repeated beyond the edge. Its own box reaches out into the repeated pixels: on the quality
// benchmark's edge clip 1.2 times too wide and its centre a quarter of the face's width too far out.
// Its four central key points (eyes, nose, mouth) err less and partly the other way (the outer eye too
// far out, the nose too far in): their mean lay within 5 % of the face's width of where it is on the
// whole face. The box is placed round them at the size the face had when it was last followed; on
// whole faces of the benchmark's clips the box's centre lies 0.08 to 0.12 of its width below their
// mean, 0.04 less in the boxes the tracker follows (BlazeFaceRect raises them).
cv::Rect BoxRoundKeyPoints(const BlazeFaceDetection& face, cv::Size size) {
  cv::Point2f mean(0, 0);
  for (int k = 0; k < 4; ++k) mean += face.keypoints[k];
  mean *= 0.25f;
  const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
  return {cv::Point(static_cast<int>(std::lround(mean.x - w / 2)),
                    static_cast<int>(std::lround(mean.y + 0.06f * w - h / 2))),
          size};
}

}  // namespace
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

void FaceExits::FindReturningFaces(const cv::Mat& frame, const RectangleTracker& tracker,
                                   std::vector<cv::Rect>& detected, BlazeFaceDetector& detector) {
  const cv::Rect whole(0, 0, frame.cols, frame.rows);
  for (const TrackedObject& face : tracker.trackedObjects()) {
    const cv::Rect last = face.position();
    const int inside = (last & whole).area();
    if (face.state == TrackedState::DELETED && inside > 0 && inside < last.area()) exits_.push_back({last});
  }
  if (exits_.empty()) return;
  // Kept between frames so that the per-frame path allocates nothing of its own.
  thread_local std::vector<cv::Rect> followed;
  PredictFollowedFaces(tracker, followed);
  // In the frame after its track ended, the ended face is still listed, and unless the tracker says
  // otherwise it would take the box found for it.
  const bool endedTakes = tracker.trackerParameters()->deletedObjectsTakeDetections;
  std::erase_if(exits_, [&](Exit& exit) {
    if (exit.age++ == 0 && endedTakes) return false;
    // A face found at the exit by other means, or another one there, is followed already.
    if (exit.age > kMemory || AnyCentredIn(exit.box, detected) || AnyCentredIn(exit.box, followed))
      return true;
    const BlazeFaceDetection face = detector.FindFace(frame, exit.box);
    if (face.score < kPlausibleFaceScore) return false;
    const cv::Rect box = BoxRoundKeyPoints(face, exit.box.size());
    // Beyond half out, too little of the face is left to fit its landmarks to.
    if (2 * (box & whole).area() < box.area()) return false;
    detected.push_back(box);
    return true;
  });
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
