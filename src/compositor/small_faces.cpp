#include "compositor/small_faces.h"

#include <algorithm>
#include <span>

#include "compositor/face_detection.h"
#include "compositor/face_plausibility.h"

namespace facereel {
namespace {

// A corner square shows a quarter of the frame at two thirds more pixels, and BlazeFace takes more
// there for a face: a hand, a round clock. Such boxes scored up to 0.7 on a crop of their own on the
// quality benchmark's crowd clip, its faces of 30 px 0.8 and more.
constexpr float kCornerFaceScore = 0.75f;

bool CentredIn(const cv::Rect& face, std::span<const cv::Rect> boxes) {
  const cv::Point centre(face.x + face.width / 2, face.y + face.height / 2);
  return std::any_of(boxes.begin(), boxes.end(), [&](const cv::Rect& b) { return b.contains(centre); });
}

bool HasCentredIn(const cv::Rect& box, std::span<const cv::Rect> faces) {
  return std::any_of(faces.begin(), faces.end(), [&](const cv::Rect& f) {
    return box.contains(cv::Point(f.x + f.width / 2, f.y + f.height / 2));
  });
}

}  // namespace

CornerSquares SmallFaceSquares(long long composed, int interval) {
  constexpr int kTiles = BlazeFaceDetector::kTiles;
  if (interval <= 0 || composed < 0) return {};
  if (composed == 0) return {0, kTiles};
  if (composed % interval != 0) return {};
  return {static_cast<int>((composed / interval) % kTiles), 1};
}

void AddCornerFaces(const cv::Mat& frame, int tile, const RectangleTracker& tracker,
                    std::vector<cv::Rect>& detected, BlazeFaceDetector& detector) {
  std::vector<cv::Rect> known = tracker.CreateCorrectionBySpeedOfRects();
  const std::vector<TrackedObject>& faces = tracker.trackedObjects();
  for (size_t i = known.size(); i-- > 0;)
    if (i >= faces.size() || faces[i].state == TrackedState::DELETED) known.erase(known.begin() + i);
  const size_t found = detected.size();
  for (const BlazeFaceDetection& d : detector.DetectTile(frame, tile)) {
    const cv::Rect box = BlazeFaceRect(d);
    if (CentredIn(box, std::span<const cv::Rect>(detected.data(), found)) || CentredIn(box, known)) continue;
    if (detector.FaceScore(frame, box) >= kCornerFaceScore) detected.push_back(box);
  }
}

void FollowSmallFaces(const cv::Mat& frame, const RectangleTracker& tracker, std::vector<cv::Rect>& detected,
                      BlazeFaceDetector& detector) {
  const cv::Rect whole(0, 0, frame.cols, frame.rows);
  const double smallest = kSmallFaceShare * std::max(frame.cols, frame.rows);
  const std::vector<TrackedObject>& faces = tracker.trackedObjects();
  if (faces.empty()) return;
  std::vector<cv::Rect> predicted = tracker.CreateCorrectionBySpeedOfRects();
  predicted.resize(std::min(predicted.size(), faces.size()));
  std::vector<cv::Rect> small;
  for (size_t i = 0; i < predicted.size(); ++i)
    if (faces[i].state != TrackedState::DELETED && predicted[i].width < smallest)
      small.push_back(predicted[i]);
  // The whole search sometimes gives one box over two small faces side by side. It is neither: matched
  // to one of them it pulls that face's mask between the two, and the tracker takes the other face's
  // own box for its duplicate, so that face is lost.
  std::erase_if(detected, [&](const cv::Rect& box) {
    return std::count_if(small.begin(), small.end(), [&](const cv::Rect& f) {
             return f.width < 0.8 * box.width && 3 * (f & box).area() >= f.area();
           }) >= 2;
  });
  const size_t found = detected.size();
  for (size_t i = 0; i < predicted.size(); ++i) {
    const cv::Rect& box = predicted[i];
    // Faces over the frame's edge are KeepFacesAtTheEdge's.
    if (faces[i].state == TrackedState::DELETED || box.width >= smallest || (box & whole) != box) continue;
    if (HasCentredIn(box, std::span<const cv::Rect>(detected.data(), found))) continue;
    const BlazeFaceDetection face = detector.FindFace(frame, box);
    if (face.score >= kPlausibleFaceScore) detected.push_back(BlazeFaceRect(face));
  }
}

}  // namespace facereel
