#pragma once
// One face followed by the rectangle tracker, which owns it.
#include <cstdint>
#include <vector>

#include <opencv2/core/types.hpp>

#include "tracking/tracked_state.h"

namespace facereel {

class TrackedObject {
 public:
  // Ensures: lastPositions == {rect}, age 1, no misses, state NEW, the next process-wide identity.
  explicit TrackedObject(const cv::Rect& rect);

  // Last identity handed out; shared by every tracker and never reset.
  static int32_t _id;
  // Increments _id and returns it: identities are 1, 2, 3, ... in creation order.
  static int32_t GetNextId();

  // Copy of the newest rectangle (the empty rectangle if no position is kept, which the tracker's
  // contract rules out).
  cv::Rect position() const { return lastPositions.empty() ? cv::Rect() : lastPositions.back(); }

  std::vector<cv::Rect> lastPositions;  // oldest first, newest last
  int32_t numDetectedFrames;            // age in updates, counted whether detected or not
  int32_t numFramesNotDetected;         // current run of updates without a match
  int32_t id;
  TrackedState state;
};

}  // namespace facereel
