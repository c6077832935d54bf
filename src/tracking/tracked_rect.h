#pragma once
// What the rectangle tracker reports per face: the reported rectangle plus a snapshot of the tracked
// object's counters, identity and state at the time of the report.
#include <cstdint>

#include <opencv2/core/types.hpp>

#include "tracking/tracked_state.h"

namespace facereel {

struct TrackedRect : cv::Rect {
  TrackedRect(int32_t id_, const cv::Rect& rect, TrackedState state_, int32_t numDetectedFrames_,
              int32_t numFramesNotDetected_)
      : cv::Rect(rect),
        numDetectedFrames(numDetectedFrames_),
        numFramesNotDetected(numFramesNotDetected_),
        id(id_),
        state(state_) {}

  int32_t numDetectedFrames;
  int32_t numFramesNotDetected;
  int32_t id;
  TrackedState state;
};

}  // namespace facereel
