#pragma once
// Keys and pointer events from the window, the host or a test. Whatever arrives before a frame is
// that frame's input: a key pressed then is "down" during the frame, and the pointer events are
// handed to the user-interface elements at the frame's start.
#include <set>
#include <vector>

#include "engine/core/math.h"

namespace facereel::engine {

enum class KeyCode {
  Escape,
  Return,
  Space,
  Tab,
  Backspace,
  UpArrow,
  DownArrow,
  LeftArrow,
  RightArrow,
  PageUp,
  PageDown,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
};

enum class PointerEventType { Down, Up, Move, Wheel };

// A mouse button or a finger. Positions are screen pixels, origin top-left, y down; a wheel event
// carries its step in `scroll` (y > 0: away from the user, which scrolls the content up into view).
struct PointerEvent {
  PointerEvent() = default;
  PointerEvent(PointerEventType t, Vector2 at, Vector2 wheel = {}, int id = 0)
      : type(t), position(at), scroll(wheel), pointerId(id) {}

  PointerEventType type = PointerEventType::Move;
  Vector2 position;
  Vector2 scroll;
  int pointerId = 0;
};

class Input {
 public:
  void PressKey(KeyCode key) { queued_.insert(key); }
  bool GetKeyDown(KeyCode key) const { return down_.count(key) > 0; }

  void QueuePointer(const PointerEvent& event) { queuedPointer_.push_back(event); }
  // Shorthands for scripted input: a press and release at one point, and a drag between two.
  void Click(Vector2 at);
  void Drag(Vector2 from, Vector2 to, int steps = 4);
  void Wheel(Vector2 at, float steps);

  // This frame's pointer events, in the order they came.
  const std::vector<PointerEvent>& pointerEvents() const { return pointer_; }
  // Where the pointer was last seen.
  Vector2 pointerPosition() const { return pointerPosition_; }

  // Start of a frame: what came since the last frame becomes this frame's input.
  void BeginFrame();

 private:
  std::set<KeyCode> queued_, down_;
  std::vector<PointerEvent> queuedPointer_, pointer_;
  Vector2 pointerPosition_;
};

}  // namespace facereel::engine
