#pragma once
// Tuning of the rectangle tracker. A plain record: the tracker shares the instance it is given, so a
// caller that wants to keep its own settings apart hands over a Clone.
#include <cstdint>

namespace facereel {

struct TrackerParameters {
  // Most recent rectangles kept per tracked object; must be at least 1.
  int32_t numLastPositionsToTrack = 4;
  // Age (in updates) at which a re-detected object becomes NEW_DISPLAYED.
  int32_t numStepsToWaitBeforeFirstShow = 6;
  // Misses tolerated by an object whose age is at most numStepsToWaitBeforeFirstShow.
  int32_t numStepsToTrackWithoutDetectingIfObjectHasNotBeenShown = 3;
  // Miss count at which a shown object becomes NEW_HIDED.
  int32_t numStepsToShowWithoutDetecting = 3;
  // Misses tolerated by any object; one more and it is DELETED.
  int32_t maxTrackLifetime = 5;
  // Fraction of the last centre movement added to the predicted rectangle.
  float coeffObjectSpeedUsingInPrediction = 0.8f;
  // Factor by which both rectangles shrink about their centres before the overlap test.
  float coeffRectangleOverlap = 0.7f;
  // Whether an object reported DELETED still takes part in the next update's matching. It then takes
  // a detection of its face, which is lost for that update and starts a new track only one update
  // later; a face found again at once, where its old track has just ended, wants that frame.
  bool deletedObjectsTakeDetections = true;

  // Field-by-field copy.
  TrackerParameters Clone() const { return *this; }
};

}  // namespace facereel
