#include "detection/small_faces.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "detection/face_boxes.h"
#include "detection/face_detection.h"
#include "detection/face_plausibility.h"
#include "detection/fit_box.h"
#include "engine/core/worker_pool.h"
#include "tracking/image_bridge_utils.h"

namespace facereel {
namespace {

// Whether the eyes of the shape predictor's fit in the box lie where BlazeFace put its eye key points:
// two models of different kinds, one of which fits a face's shape into whatever the box holds. On the
// quality benchmark's clips the two eyes of faces 24-115 px wide lie at most 0.055 of the face's width
// apart on average; on a round clock that BlazeFace scored 0.8, 0.17.
bool EyesAgree(const BlazeFaceDetection& face, const cv::Rect& box, LandmarkDetector& landmarks) {
  std::vector<engine::Vector2> points =
      landmarks.DetectLandmark({static_cast<float>(box.x), static_cast<float>(box.y),
                                static_cast<float>(box.width), static_cast<float>(box.height)});
  if (points.size() < 68) return false;
  // The fit follows its box, and BlazeFace's lies lower and wider than the predictor's own: fitted
  // again in the box the first fit gives, the eyes of a real face move onto the face's eyes.
  points = landmarks.DetectLandmark(FitBoxOf(points));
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

// The lost faces in groups judged together: group g is members[starts[g]] to members[starts[g + 1]]
// (exclusive), searched on squares[g].
struct LostGroups {
  std::vector<cv::Rect> members;
  std::vector<size_t> starts;
  std::vector<cv::Rect2d> squares;
  size_t count() const { return squares.size(); }
};

void GroupLostFaces(const std::vector<cv::Rect>& lost, LostGroups& groups) {
  thread_local std::vector<bool> grouped;
  grouped.assign(lost.size(), false);
  groups.members.clear();
  groups.starts.clear();
  groups.squares.clear();
  for (size_t i = 0; i < lost.size(); ++i) {
    if (grouped[i]) continue;
    groups.starts.push_back(groups.members.size());
    groups.members.push_back(lost[i]);
    cv::Rect bounds = lost[i];
    int largest = Side(lost[i]), least = largest;
    for (size_t j = i + 1; j < lost.size(); ++j) {
      if (grouped[j]) continue;
      const cv::Rect joined = bounds | lost[j];
      const int most = std::max(largest, Side(lost[j])), few = std::min(least, Side(lost[j]));
      if (GroupSquare(joined, most).width > kGroupSides * few) continue;
      grouped[j] = true;
      groups.members.push_back(lost[j]);
      bounds = joined, largest = most, least = few;
    }
    groups.squares.push_back(GroupSquare(bounds, largest));
  }
  groups.starts.push_back(groups.members.size());
}

// Detectors for searches on the pool's threads (the network is not safe from two threads at once),
// lent one to a search: only as many exist as ever searched at once, each some 10 MB of the network's
// buffers. Made on first use from the caller's model file; kept for the process.
class SpareDetectors {
 public:
  std::unique_ptr<BlazeFaceDetector> Take(const std::string& path) {
    {
      std::lock_guard lock(mutex_);
      for (auto it = idle_.begin(); it != idle_.end(); ++it)
        if ((*it)->path() == path) {
          std::unique_ptr<BlazeFaceDetector> detector = std::move(*it);
          idle_.erase(it);
          return detector;
        }
    }
    return std::make_unique<BlazeFaceDetector>(path);
  }
  void Give(std::unique_ptr<BlazeFaceDetector> detector) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(detector));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<BlazeFaceDetector>> idle_;
};

SpareDetectors& Spares() {
  static SpareDetectors spares;
  return spares;
}

// Appends to `detected` the faces BlazeFace finds for the boxes of `lost`, neighbours judged together.
// The groups are searched side by side on the shared pool: in a phone's 1080 x 1920 or 1920 x 1080
// frame every face under a fifth of the long side is small, and each group's search (a few ms) would
// otherwise hold up the frame loop's thread one after another. What each finds does not depend on the
// thread, and the boxes are appended in the groups' order.
void FindLostFaces(const cv::Mat& frame, const std::vector<cv::Rect>& lost, std::vector<cv::Rect>& detected,
                   BlazeFaceDetector& detector) {
  // The caller's buffers, named here: inside the pool's jobs a thread_local name means that thread's.
  thread_local LostGroups callersGroups;
  thread_local std::vector<BlazeFaceDetection> callersBest;
  LostGroups& groups = callersGroups;
  std::vector<BlazeFaceDetection>& best = callersBest;
  GroupLostFaces(lost, groups);
  best.assign(groups.members.size(), BlazeFaceDetection());
  const auto search = [&](BlazeFaceDetector& with, size_t g) {
    const size_t first = groups.starts[g], n = groups.starts[g + 1] - first;
    with.FindFaces(frame, std::span<const cv::Rect>(groups.members.data() + first, n), groups.squares[g],
                   std::span<BlazeFaceDetection>(best.data() + first, n));
  };
  if (groups.count() == 1) {
    search(detector, 0);
  } else if (groups.count() > 1) {
    // The caller searches the first group with its own detector; the others borrow spare ones.
    engine::WorkerPool::Shared().Run(static_cast<int>(groups.count()), [&](int g) {
      if (g == 0) return search(detector, 0);
      std::unique_ptr<BlazeFaceDetector> spare = Spares().Take(detector.path());
      search(*spare, static_cast<size_t>(g));
      Spares().Give(std::move(spare));
    });
  }
  for (const BlazeFaceDetection& face : best)
    if (face.score >= kPlausibleFaceScore) detected.push_back(BlazeFaceRect(face));
}

}  // namespace

CornerSquares SmallFaceSquares(long long composed, int interval) {
  if (interval <= 0 || composed < 0) return {};
  if (composed == 0) return {0, BlazeFaceDetector::kTiles};
  if (composed % interval != 0) return {};
  return {static_cast<int>((composed / interval) % BlazeFaceDetector::kCornerTiles), 1};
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
