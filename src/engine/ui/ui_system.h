#pragma once
// Delivers the frame's pointer events to the user-interface elements and draws them. A press goes to
// the topmost element under the pointer that takes the pointer; releasing inside it clicks it. A press
// that moves further than a small distance inside a scroll view becomes a drag of that view instead
// (so a list of buttons can be scrolled by dragging on a button). The wheel scrolls the topmost view
// under the pointer.
#include <vector>

#include "engine/scene/component.h"
#include "engine/scene/input.h"
#include "engine/ui/gui.h"
#include "engine/ui/ui.h"

namespace facereel::engine {

class World;

class UiSystem {
 public:
  // Pixels a press may move and still count as a click.
  static constexpr float kDragThreshold = 8;

  void Dispatch(World& world, const std::vector<PointerEvent>& events);
  // Draws the placed elements of active objects, lowest sorting order first.
  void Draw(World& world, Gui& gui);

  // The elements of active objects in drawing order (topmost last).
  static std::vector<UIElement*> Elements(const World& world);

 private:
  void Press(World& world, Vector2 at);
  void Move(Vector2 to);
  void Release(Vector2 at);
  void Wheel(World& world, Vector2 at, float steps);

  Ref<UIElement> pressed_;
  Ref<ScrollRect> dragView_;
  Vector2 pressAt_, lastAt_;
  bool dragging_ = false;
};

}  // namespace facereel::engine
