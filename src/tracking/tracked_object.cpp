/*
 * Starts a track from its first detection; the shared counter is incremented before use, so the
 * first identity is 1.
 */
#include "tracking/tracked_object.h"

namespace facereel {

int32_t TrackedObject::_id = 0;

int32_t TrackedObject::GetNextId() {
  return ++_id;
}

TrackedObject::TrackedObject(const cv::Rect& rect)
    : lastPositions{rect},
      numDetectedFrames(1),
      numFramesNotDetected(0),
      id(GetNextId()),
      state(TrackedState::NEW) {}

}  // namespace facereel
