#pragma once
// Turns the face rectangles detected in each frame into tracked faces with stable identities that
// survive a few missed detections and move smoothly. Call UpdateTrackedObjects once per frame with the
// frame's detections, then GetObjects for the report. Single-threaded.
#include <memory>
#include <vector>

#include <opencv2/core/types.hpp>

#include "tracking/tracked_object.h"
#include "tracking/tracked_rect.h"
#include "tracking/tracker_parameters.h"

namespace facereel {

class RectangleTracker {
 public:
  // Uses trackerParamerers (shared, not copied), or default parameters when it is null.
  explicit RectangleTracker(std::shared_ptr<TrackerParameters> trackerParamerers = nullptr);

  // One tracking step. Requires a list (an empty one is a frame without detections); a null list
  // throws engine::ArgumentNullException("detectedObjects") and leaves the tracker unchanged.
  void UpdateTrackedObjects(const std::vector<cv::Rect>* detectedObjects);
  void UpdateTrackedObjects(const std::vector<cv::Rect>& detectedObjects);

  // Replaces result with one report per tracked object, in list order and whatever its state; the
  // rectangle is GetSmoothingRect when smoothing, else the newest position.
  void GetObjects(std::vector<TrackedRect>& result, bool smoothing = true) const;
  // Replaces result with the rectangles of the objects whose state is exactly DISPLAYED.
  void GetObjects(std::vector<cv::Rect>& result, bool smoothing = true) const;

  // Weighted rectangle of the i-th tracked object (weights newest first, renormalised over the
  // positions available). Requires 0 <= i < trackedObjects().size(). An object without positions
  // logs an error and yields the empty rectangle.
  cv::Rect GetSmoothingRect(int i) const;

  // Per tracked object, in order: the newest rectangle moved by the scaled motion of the last two
  // centres (rounded half to even); the newest rectangle itself when only one position is known.
  std::vector<cv::Rect> CreateCorrectionBySpeedOfRects() const;

  // (x + width / 2, y + height / 2) in integer arithmetic.
  static cv::Point2d CenterRect(const cv::Rect& r);
  // Intersection, possibly with zero width or height; (0, 0, 0, 0) when the rectangles are apart.
  static cv::Rect Intersect(const cv::Rect& a, const cv::Rect& b);
  // True when both rectangles, shrunk by coeffRectangleOverlap about their centres (single precision,
  // truncated), overlap or touch.
  static bool IsCollideByRectangle(const cv::Rect& a, const cv::Rect& b, float coeffRectangleOverlap);

  // Drop every tracked object without reporting it DELETED; identities, parameters and weights stay.
  void Reset();
  void Dispose();

  const std::vector<TrackedObject>& trackedObjects() const { return _trackedObjects; }

  // Setters throw engine::ArgumentNullException("value") on null and keep the old value.
  const std::shared_ptr<TrackerParameters>& trackerParameters() const { return _trackerParameters; }
  void trackerParameters(std::shared_ptr<TrackerParameters> value);

  // Weights for the centre, newest position first.
  const std::vector<float>& weightsPositionsSmoothing() const { return _weightsPositionsSmoothing; }
  void weightsPositionsSmoothing(const std::vector<float>* value);
  void weightsPositionsSmoothing(std::vector<float> value) { _weightsPositionsSmoothing = std::move(value); }

  // Weights for width and height, newest position first.
  const std::vector<float>& weightsSizesSmoothing() const { return _weightsSizesSmoothing; }
  void weightsSizesSmoothing(const std::vector<float>* value);
  void weightsSizesSmoothing(std::vector<float> value) { _weightsSizesSmoothing = std::move(value); }

 private:
  void MatchDetections(const std::vector<cv::Rect>& detections, std::vector<int>& correspondence);
  void ApplyCorrespondence(const std::vector<cv::Rect>& detections, const std::vector<int>& correspondence);
  void ReviewStates();
  void PredictInto(std::vector<cv::Rect>& out) const;
  bool IsMatchCandidate(const cv::Rect& a, const cv::Rect& b) const;
  // The unclaimed detection that overlaps `prediction` most, or -1; every unclaimed candidate is
  // marked as intersected on the way.
  int BestUnclaimedMatch(const cv::Rect& prediction, const std::vector<cv::Rect>& detections,
                         std::vector<int>& correspondence) const;

  std::vector<TrackedObject> _trackedObjects;
  std::shared_ptr<TrackerParameters> _trackerParameters;
  std::vector<float> _weightsPositionsSmoothing;
  std::vector<float> _weightsSizesSmoothing;
  // Scratch reused across updates to keep the per-frame step free of allocation.
  std::vector<cv::Rect> _predictions;
  std::vector<int> _correspondence;
};

}  // namespace facereel
