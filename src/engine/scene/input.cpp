/*
 * Gathers keys and pointer events in queues that BeginFrame swaps into the frame's own lists, so
 * input queued during a frame belongs to the next.
 */
#include "engine/scene/input.h"

namespace facereel::engine {

void Input::Click(Vector2 at) {
  QueuePointer(PointerEvent(PointerEventType::Down, at));
  QueuePointer(PointerEvent(PointerEventType::Up, at));
}

void Input::Drag(Vector2 from, Vector2 to, int steps) {
  QueuePointer(PointerEvent(PointerEventType::Down, from));
  // With 4 steps the moves fall at t = 0.25, 0.5, 0.75 and 1, the last exactly on `to`; with 0
  // steps only the press and release remain.
  for (int i = 1; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    QueuePointer(PointerEvent(PointerEventType::Move, from + (to - from) * t));
  }
  QueuePointer(PointerEvent(PointerEventType::Up, to));
}

void Input::Wheel(Vector2 at, float steps) {
  QueuePointer(PointerEvent(PointerEventType::Wheel, at, {0, steps}));
}

void Input::BeginFrame() {
  down_.swap(queued_);
  queued_.clear();
  pointer_.swap(queuedPointer_);
  queuedPointer_.clear();
  if (!pointer_.empty()) pointerPosition_ = pointer_.back().position;
}

}  // namespace facereel::engine
