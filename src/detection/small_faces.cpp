#include "detection/small_faces.h"

#include <algorithm>
#include <span>

#include "detection/face_boxes.h"
#include "detection/face_detection.h"
#include "detection/face_plausibility.h"
#include "tracking/image_bridge_utils.h"

namespace facereel {
namespace {

// Whether the eyes of the shape predictor's fit in the box lie where BlazeFace put its eye key points:
// two models of different kinds, one of which fits a face's shape into whatever the box holds. On the
// quality benchmark's clips the two eyes of faces 24-115 px wide lie at most 0.055 of the face's width
// apart on average; on a round clock that BlazeFace scored 0.8, 0.17.
bool EyesAgree(const BlazeFaceDetection& face, const cv::Rect& box, LandmarkDetector& landmarks) {
  const std::vector<engine::Vector2> points =
      landmarks.DetectLandmark({static_cast<float>(box.x), static_cast<float>(box.y),
                                static_cast<float>(box.width), static_cast<float>(box.height)});
  if (points.size() < 68) return false;
  const auto centre = [&](int first) {
    cv::Point2f sum(0, 0);
    for (int i = first; i < first + 6; ++i) sum += cv::Point2f(points[i].x, points[i].y);
    return sum / 6.0f;
  };
  // Points 36-41 are the right eye (on the image's left), 42-47 the left, as BlazeFace's first two.
  const double apart = cv::norm(centre(36) - face.keypoints[0]) + cv::norm(centre(42) - face.keypoints[1]);
  return apart <= 2 * 0.1 * face.box.width;
}

// A group of lost faces is searched on one square round them all, as long as each face is still at
// least 1/kGroupSides of the square (some 20 of the model's 128 pixels, about as large as the corner
// squares show the faces they find); a face alone gets the square FindFace gives it.
constexpr double kGroupSides = 6.5;
constexpr double kOwnSides = 2.5;

int Side(const cv::Rect& r) {
  return std::max(r.width, r.height);
}

// The square round a group's boxes: half a face's side beyond the outermost, at least kOwnSides of the
// largest face.
cv::Rect2d GroupSquare(const cv::Rect& bounds, int largest) {
  const double side = std::max(static_cast<double>(Side(bounds) + largest), kOwnSides * largest);
  const cv::Point2d centre(bounds.x + bounds.width / 2.0, bounds.y + bounds.height / 2.0);
  return {centre.x - side / 2, centre.y - side / 2, side, side};
}

// Appends to `detected` the faces BlazeFace finds for the boxes of `lost`, neighbours judged together.
void FindLostFaces(const cv::Mat& frame, const std::vector<cv::Rect>& lost, std::vector<cv::Rect>& detected,
                   BlazeFaceDetector& detector) {
  thread_local std::vector<bool> grouped;
  thread_local std::vector<cv::Rect> group;
  thread_local std::vector<BlazeFaceDetection> best;
  grouped.assign(lost.size(), false);
  for (size_t i = 0; i < lost.size(); ++i) {
    if (grouped[i]) continue;
    group.assign(1, lost[i]);
    cv::Rect bounds = lost[i];
    int largest = Side(lost[i]), least = largest;
    for (size_t j = i + 1; j < lost.size(); ++j) {
      if (grouped[j]) continue;
      const cv::Rect joined = bounds | lost[j];
      const int most = std::max(largest, Side(lost[j])), few = std::min(least, Side(lost[j]));
      if (GroupSquare(joined, most).width > kGroupSides * few) continue;
      grouped[j] = true;
      group.push_back(lost[j]);
      bounds = joined, largest = most, least = few;
    }
    best.resize(group.size());
    detector.FindFaces(frame, group, GroupSquare(bounds, largest), best);
    for (const BlazeFaceDetection& face : best)
      if (face.score >= kPlausibleFaceScore) detected.push_back(BlazeFaceRect(face));
  }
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
                    std::vector<cv::Rect>& detected, BlazeFaceDetector& detector, LandmarkDetector& landmarks,
                    const std::vector<BlazeFaceDetection>* inSquare) {
  std::vector<cv::Rect> known;
  PredictFollowedFaces(tracker, known);
  const size_t found = detected.size();
  const std::vector<BlazeFaceDetection> searched =
      inSquare ? std::vector<BlazeFaceDetection>() : detector.DetectTile(frame, tile, kCornerFaceScore);
  for (const BlazeFaceDetection& d : inSquare ? *inSquare : searched) {
    const cv::Rect box = BlazeFaceRect(d);
    if (CentreInAny(box, std::span<const cv::Rect>(detected.data(), found)) || CentreInAny(box, known))
      continue;
    const BlazeFaceDetection own = detector.FindFace(frame, box);
    if (own.score < kCornerFaceScore) continue;
    ImageBridgeUtils::SetImage(landmarks, frame);
    if (EyesAgree(own, box, landmarks)) detected.push_back(box);
  }
}

void FollowSmallFaces(const cv::Mat& frame, const RectangleTracker& tracker, std::vector<cv::Rect>& detected,
                      BlazeFaceDetector& detector) {
  const cv::Rect whole(0, 0, frame.cols, frame.rows);
  const double smallest = kSmallFaceShare * std::max(frame.cols, frame.rows);
  if (tracker.trackedObjects().empty()) return;
  // Kept between frames so that the per-frame path allocates nothing of its own.
  thread_local std::vector<cv::Rect> followed, small, lost;
  PredictFollowedFaces(tracker, followed);
  small.clear();
  for (const cv::Rect& box : followed)
    if (box.width < smallest) small.push_back(box);
  // The whole search sometimes gives one box over two small faces side by side. It is neither: matched
  // to one of them it pulls that face's mask between the two, and the tracker takes the other face's
  // own box for its duplicate, so that face is lost.
  std::erase_if(detected, [&](const cv::Rect& box) {
    return std::count_if(small.begin(), small.end(), [&](const cv::Rect& f) {
             return f.width < 0.8 * box.width && 3 * (f & box).area() >= f.area();
           }) >= 2;
  });
  lost.clear();
  for (const cv::Rect& box : small)
    // Faces over the frame's edge are KeepFacesAtTheEdge's.
    if ((box & whole) == box && !AnyCentredIn(box, detected)) lost.push_back(box);
  FindLostFaces(frame, lost, detected, detector);
}

}  // namespace facereel
