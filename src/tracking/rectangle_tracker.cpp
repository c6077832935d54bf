/*
 * Follows face rectangles across frames by pairing new detections with the tracks whose predicted
 * places they overlap. One update predicts a rectangle per track, lets tracks claim detections in
 * list order, applies the claims and then moves the tracks through their lifecycle. The steps
 * share _correspondence, with one entry per detection, and _predictions, with one entry per track;
 * both are rebuilt at each update before the track list changes length. The getters read the
 * resulting list and can smooth a rectangle from its track's recent positions.
 */
#include "tracking/rectangle_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "engine/core/errors.h"
#include "engine/core/log.h"

namespace facereel {
namespace {

// Both markers must be negative and different, because a _correspondence entry of 0 or more is the
// index of the object that claimed the detection.
constexpr int kNewRectangle = static_cast<int>(TrackedRectState::NEW_RECTANGLE);
constexpr int kIntersectedRectangle = static_cast<int>(TrackedRectState::INTERSECTED_RECTANGLE);

// Nearest integer, exact halves to the even neighbour, whatever the floating-point environment.
int RoundHalfToEven(double v) {
  const double lower = std::floor(v);
  const double diff = v - lower;
  if (diff > 0.5) return static_cast<int>(lower) + 1;
  if (diff < 0.5) return static_cast<int>(lower);
  const int low = static_cast<int>(lower);
  // Only an exact half gets here: 2.5 has low 2 and stays 2, 3.5 goes to 4, and -2.5 has low -3
  // and goes to -2.
  return (low % 2 == 0) ? low : low + 1;
}

// The rectangle shrunk about its centre, in single precision with truncation at each conversion.
cv::Rect Shrink(const cv::Rect& r, float coeff) {
  // With coeff 0.5, x 10 and width 101 give w 50 and x 35, since 51 * 0.5 + 10 = 35.5 is cut to
  // 35.
  const int w = static_cast<int>(static_cast<float>(r.width) * coeff);
  const int h = static_cast<int>(static_cast<float>(r.height) * coeff);
  const int x = static_cast<int>(static_cast<float>(r.width - w) * 0.5f + static_cast<float>(r.x));
  const int y = static_cast<int>(static_cast<float>(r.height - h) * 0.5f + static_cast<float>(r.y));
  return {x, y, w, h};
}

cv::Point2d RectCentre(const cv::Rect& r) {
  return cv::Point2d(r.x, r.y) * 0.5 + cv::Point2d(r.x + r.width, r.y + r.height) * 0.5;
}

}  // namespace

RectangleTracker::RectangleTracker(std::shared_ptr<TrackerParameters> trackerParamerers)
    : _trackerParameters(trackerParamerers ? std::move(trackerParamerers)
                                           : std::make_shared<TrackerParameters>()),
      _weightsPositionsSmoothing{1.0f},
      _weightsSizesSmoothing{0.5f, 0.3f, 0.2f} {}

void RectangleTracker::UpdateTrackedObjects(const std::vector<cv::Rect>* detectedObjects) {
  if (detectedObjects == nullptr) throw engine::ArgumentNullException("detectedObjects");
  UpdateTrackedObjects(*detectedObjects);
}

void RectangleTracker::UpdateTrackedObjects(const std::vector<cv::Rect>& detectedObjects) {
  // Predictions are indexed like _trackedObjects, so they are taken before ApplyCorrespondence
  // appends new tracks.
  PredictInto(_predictions);
  // Rises at each update whether or not the object is matched, so ReviewStates uses it as an age.
  for (auto& object : _trackedObjects) ++object.numDetectedFrames;
  _correspondence.assign(detectedObjects.size(), kNewRectangle);
  MatchDetections(detectedObjects, _correspondence);
  ApplyCorrespondence(detectedObjects, _correspondence);
  ReviewStates();
}

bool RectangleTracker::IsMatchCandidate(const cv::Rect& a, const cv::Rect& b) const {
  if (!IsCollideByRectangle(a, b, _trackerParameters->coeffRectangleOverlap)) return false;
  // The shrunk rectangles may merely touch, so the full ones must also share a positive area.
  const cv::Rect overlap = Intersect(a, b);
  return overlap.width > 0 && overlap.height > 0;
}

// Each object, in list order, claims the unclaimed detection that overlaps its prediction most.
// Detections that overlap a prediction without winning it, or that duplicate a claimed detection,
// are marked so that no later object and no new track takes them. Objects DELETED in the last update
// take part unless deletedObjectsTakeDetections is off.
void RectangleTracker::MatchDetections(const std::vector<cv::Rect>& detections,
                                       std::vector<int>& correspondence) {
  const int count = static_cast<int>(detections.size());
  const bool deletedTake = _trackerParameters->deletedObjectsTakeDetections;
  for (size_t i = 0; i < _trackedObjects.size(); ++i) {
    TrackedObject& object = _trackedObjects[i];
    // Its misses no longer matter: the review removes it whatever this update brings.
    if (!deletedTake && object.state == TrackedState::DELETED) continue;
    if (count == 0) {
      ++object.numFramesNotDetected;
      continue;
    }
    const int bestIndex = BestUnclaimedMatch(_predictions[i], detections, correspondence);
    if (bestIndex < 0) {
      ++object.numFramesNotDetected;
      continue;
    }
    // Replaces the intersected mark that BestUnclaimedMatch left on the winner; an index of 0 or
    // more then keeps it from the loop below and from later objects.
    correspondence[bestIndex] = static_cast<int>(i);
    const cv::Rect& best = detections[bestIndex];
    for (int k = 0; k < count; ++k) {
      if (k == bestIndex || correspondence[k] >= 0) continue;
      if (IsMatchCandidate(detections[k], best)) correspondence[k] = kIntersectedRectangle;
    }
  }
}

int RectangleTracker::BestUnclaimedMatch(const cv::Rect& prediction, const std::vector<cv::Rect>& detections,
                                         std::vector<int>& correspondence) const {
  int bestIndex = -1;
  int bestArea = -1;
  for (int j = 0; j < static_cast<int>(detections.size()); ++j) {
    if (correspondence[j] != kNewRectangle) continue;
    if (!IsMatchCandidate(prediction, detections[j])) continue;
    // Marked before the comparison, so losers stay marked too. With overlaps of 400 and 900 the
    // second detection wins, and the first can neither go to a later object nor start a new track.
    correspondence[j] = kIntersectedRectangle;
    const cv::Rect overlap = Intersect(prediction, detections[j]);
    const double area = static_cast<double>(overlap.width) * static_cast<double>(overlap.height);
    // Strictly greater, so equal overlaps go to the detection listed first.
    if (area > bestArea) {
      bestIndex = j;
      bestArea = static_cast<int>(area);
    }
  }
  return bestIndex;
}

void RectangleTracker::ApplyCorrespondence(const std::vector<cv::Rect>& detections,
                                           const std::vector<int>& correspondence) {
  const size_t maxPositions = static_cast<size_t>(std::max(0, _trackerParameters->numLastPositionsToTrack));
  for (size_t j = 0; j < detections.size(); ++j) {
    const int entry = correspondence[j];
    if (entry == kNewRectangle) {
      _trackedObjects.emplace_back(detections[j]);
    } else if (entry >= 0) {
      // Fetched anew for each detection, because emplace_back may move the objects; their indices
      // hold, as new tracks go to the end.
      TrackedObject& object = _trackedObjects[static_cast<size_t>(entry)];
      auto& positions = object.lastPositions;
      positions.push_back(detections[j]);
      if (positions.size() > maxPositions) {
        positions.erase(positions.begin(), positions.end() - static_cast<std::ptrdiff_t>(maxPositions));
      }
      // Resetting on a match makes this a count of consecutive misses.
      object.numFramesNotDetected = 0;
      // DISPLAYED is provisional: ReviewStates may turn it into PENDING or NEW_DISPLAYED according
      // to age. A DELETED object stays so and leaves in that review, even if it was matched.
      if (object.state != TrackedState::DELETED) object.state = TrackedState::DISPLAYED;
    }
  }
}

// Objects deleted in the previous update leave now; the rest move along their lifecycle. An object
// deleted here stays listed until the next update so that its owner sees one DELETED report.
void RectangleTracker::ReviewStates() {
  const TrackerParameters& p = *_trackerParameters;
  size_t t = 0;
  while (t < _trackedObjects.size()) {
    TrackedObject& object = _trackedObjects[t];
    const int age = object.numDetectedFrames;
    const int misses = object.numFramesNotDetected;
    if (object.state == TrackedState::DELETED) {
      // The next object slides into index t, so t is not advanced.
      _trackedObjects.erase(_trackedObjects.begin() + static_cast<std::ptrdiff_t>(t));
      continue;
    }
    const bool neverShown = age <= p.numStepsToWaitBeforeFirstShow &&
                            misses > p.numStepsToTrackWithoutDetectingIfObjectHasNotBeenShown;
    // Both miss limits are strict: with a limit of 2, the third miss in a row deletes. The one in
    // neverShown applies only while the age has not passed the waiting period.
    if (misses > p.maxTrackLifetime || neverShown) {
      object.state = TrackedState::DELETED;
    } else if (object.state >= TrackedState::DISPLAYED) {
      // With a wait of 6, age 5 gives PENDING and age 6 gives NEW_DISPLAYED; the hiding limits are
      // looked at only after that.
      if (age < p.numStepsToWaitBeforeFirstShow) {
        object.state = TrackedState::PENDING;
      } else if (age == p.numStepsToWaitBeforeFirstShow) {
        object.state = TrackedState::NEW_DISPLAYED;
      } else if (misses == p.numStepsToShowWithoutDetecting) {
        // A run of misses meets the exact limit once, so this state marks the moment of hiding and
        // further misses give HIDED.
        object.state = TrackedState::NEW_HIDED;
      } else if (misses > p.numStepsToShowWithoutDetecting) {
        object.state = TrackedState::HIDED;
      }
    }
    ++t;
  }
}

void RectangleTracker::GetObjects(std::vector<TrackedRect>& result, bool smoothing) const {
  result.clear();
  for (size_t i = 0; i < _trackedObjects.size(); ++i) {
    const TrackedObject& object = _trackedObjects[i];
    const cv::Rect rect = smoothing ? GetSmoothingRect(static_cast<int>(i)) : object.position();
    result.emplace_back(object.id, rect, object.state, object.numDetectedFrames, object.numFramesNotDetected);
  }
}

void RectangleTracker::GetObjects(std::vector<cv::Rect>& result, bool smoothing) const {
  result.clear();
  for (size_t i = 0; i < _trackedObjects.size(); ++i) {
    const TrackedObject& object = _trackedObjects[i];
    if (object.state != TrackedState::DISPLAYED) continue;
    result.push_back(smoothing ? GetSmoothingRect(static_cast<int>(i)) : object.position());
  }
}

cv::Rect RectangleTracker::GetSmoothingRect(int i) const {
  const std::vector<cv::Rect>& positions = _trackedObjects[static_cast<size_t>(i)].lastPositions;
  const int n = static_cast<int>(positions.size());
  if (n < 1) {
    engine::Log::Error("DetectionBasedTracker::calcTrackedObjectPositionToShow: ERROR: no positions for i=" +
                       std::to_string(i));
    return {};
  }
  const cv::Rect& newest = positions[static_cast<size_t>(n - 1)];

  double w = newest.width;
  double h = newest.height;
  const int sizeCount = std::min(n, static_cast<int>(_weightsSizesSmoothing.size()));
  if (sizeCount > 0) {
    double sumWidth = 0, sumHeight = 0, sumWeights = 0;
    for (int j = 0; j < sizeCount; ++j) {
      const cv::Rect& r = positions[static_cast<size_t>(n - 1 - j)];
      const float weight = _weightsSizesSmoothing[static_cast<size_t>(j)];
      sumWidth += weight * static_cast<float>(r.width);
      sumHeight += weight * static_cast<float>(r.height);
      sumWeights += weight;
    }
    // Dividing by the weights actually used keeps short histories in scale: widths 100 and 90 with
    // weights 0.5 and 0.3 give 77 / 0.8 = 96.25.
    w = sumWidth / sumWeights;
    h = sumHeight / sumWeights;
  }

  cv::Point2d centre = RectCentre(newest);
  const int centreCount = std::min(n, static_cast<int>(_weightsPositionsSmoothing.size()));
  if (centreCount > 0) {
    cv::Point2d sum(0, 0);
    double sumWeights = 0;
    for (int j = 0; j < centreCount; ++j) {
      const double weight = _weightsPositionsSmoothing[static_cast<size_t>(j)];
      sum += RectCentre(positions[static_cast<size_t>(n - 1 - j)]) * weight;
      sumWeights += weight;
    }
    centre = sum * (1.0 / sumWeights);
  }

  // The corner comes from the unrounded centre and size: centre 50 and width 96.25 give x 1.875,
  // rounded to 2, and width 96.
  return {RoundHalfToEven(centre.x - 0.5 * w), RoundHalfToEven(centre.y - 0.5 * h), RoundHalfToEven(w),
          RoundHalfToEven(h)};
}

std::vector<cv::Rect> RectangleTracker::CreateCorrectionBySpeedOfRects() const {
  std::vector<cv::Rect> result;
  PredictInto(result);
  return result;
}

void RectangleTracker::PredictInto(std::vector<cv::Rect>& out) const {
  out.clear();
  const double coeff = _trackerParameters->coeffObjectSpeedUsingInPrediction;
  for (const TrackedObject& object : _trackedObjects) {
    const std::vector<cv::Rect>& positions = object.lastPositions;
    cv::Rect r = object.position();
    const size_t n = positions.size();
    if (n > 1) {
      const cv::Point2d c1 = CenterRect(positions[n - 1]);
      const cv::Point2d c0 = CenterRect(positions[n - 2]);
      // A centre that went from 100 to 110 shifts the prediction by 5 when coeff is 0.5; width and
      // height are kept.
      r.x += RoundHalfToEven((c1.x - c0.x) * coeff);
      r.y += RoundHalfToEven((c1.y - c0.y) * coeff);
    }
    out.push_back(r);
  }
}

cv::Point2d RectangleTracker::CenterRect(const cv::Rect& r) {
  // In whole pixels, as the tracker has always predicted.
  const int x = r.x + r.width / 2, y = r.y + r.height / 2;
  return cv::Point2d(x, y);
}

cv::Rect RectangleTracker::Intersect(const cv::Rect& a, const cv::Rect& b) {
  const int left = std::max(a.x, b.x);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int top = std::max(a.y, b.y);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  if (right >= left && bottom >= top) return {left, top, right - left, bottom - top};
  return {};
}

bool RectangleTracker::IsCollideByRectangle(const cv::Rect& a, const cv::Rect& b,
                                            float coeffRectangleOverlap) {
  const cv::Rect sa = Shrink(a, coeffRectangleOverlap);
  const cv::Rect sb = Shrink(b, coeffRectangleOverlap);
  return sb.x <= sa.x + sa.width && sa.x <= sb.x + sb.width && sb.y <= sa.y + sa.height &&
         sa.y <= sb.y + sb.height;
}

void RectangleTracker::Reset() {
  // _predictions and _correspondence may stay as they are, since the next update refills both
  // before reading them.
  _trackedObjects.clear();
}

void RectangleTracker::Dispose() {
  _trackedObjects.clear();
}

void RectangleTracker::trackerParameters(std::shared_ptr<TrackerParameters> value) {
  if (!value) throw engine::ArgumentNullException("value");
  // The object remains shared, so changes made later through the caller's pointer take effect here
  // too. Null is refused because the update steps dereference the pointer without a test.
  _trackerParameters = std::move(value);
}

void RectangleTracker::weightsPositionsSmoothing(const std::vector<float>* value) {
  if (value == nullptr) throw engine::ArgumentNullException("value");
  // An empty list is accepted: GetSmoothingRect then uses the newest centre.
  _weightsPositionsSmoothing = *value;
}

void RectangleTracker::weightsSizesSmoothing(const std::vector<float>* value) {
  if (value == nullptr) throw engine::ArgumentNullException("value");
  _weightsSizesSmoothing = *value;
}

}  // namespace facereel
