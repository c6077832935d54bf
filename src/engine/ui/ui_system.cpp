/*
 * Drawing and hit-testing share one sorted list: Elements gathers it, Draw walks it from the
 * bottom up and TopmostAt from the top down, so what shows on top is also hit first. Press stores
 * the target and its scroll view, Move may turn the press into a drag, and Release decides whether
 * it was a click. This state outlives a Dispatch call, so a press can span several frames.
 */
#include "engine/ui/ui_system.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/world.h"

namespace facereel::engine {
namespace {

// The element itself when it is a scroll view, else the nearest scroll view it lies in.
ScrollRect* EnclosingView(UIElement& element) {
  if (auto* view = dynamic_cast<ScrollRect*>(&element)) return view;
  for (Transform* t = element.transform().parent(); t; t = t->parent())
    if (auto* view = t->sceneObject().GetComponent<ScrollRect>()) return view;
  return nullptr;
}

UIElement* TopmostAt(const World& world, Vector2 at, bool (*wanted)(UIElement&)) {
  const auto elements = UiSystem::Elements(world);
  for (auto it = elements.rbegin(); it != elements.rend(); ++it)
    if ((*it)->interactable && wanted(**it) && (*it)->Contains(at)) return *it;
  return nullptr;
}

}  // namespace

std::vector<UIElement*> UiSystem::Elements(const World& world) {
  std::vector<UIElement*> out;
  for (auto& object : world.objects()) {
    if (!object->activeInHierarchy() || object->destroyRequested()) continue;
    for (auto* e : object->GetComponents<UIElement>())
      if (e->placed()) out.push_back(e);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](auto* a, auto* b) { return a->sortingOrder < b->sortingOrder; });
  return out;
}

void UiSystem::Dispatch(World& world, const std::vector<PointerEvent>& events) {
  for (const auto& e : events) {
    switch (e.type) {
      case PointerEventType::Down:
        Press(world, e.position);
        break;
      case PointerEventType::Move:
        Move(e.position);
        break;
      case PointerEventType::Up:
        Release(e.position);
        break;
      case PointerEventType::Wheel:
        Wheel(world, e.position, e.scroll.y);
        break;
    }
  }
}

void UiSystem::Press(World& world, Vector2 at) {
  UIElement* hit = TopmostAt(world, at, [](UIElement& e) { return e.takesPointer(); });
  pressed_ = hit;
  // A press on bare scroll content hits the view itself, which EnclosingView returns as its own
  // view.
  dragView_ = hit ? EnclosingView(*hit) : nullptr;
  pressAt_ = lastAt_ = at;
  dragging_ = false;
}

void UiSystem::Move(Vector2 to) {
  if (!pressed_) return;
  ScrollRect* view = dragView_.get();
  // The first drag step is measured from the press, so the movement spent reaching the threshold
  // still counts: pressed at y 100, moves to 105, 112 and 115 give no drag, DragBy(12) and
  // DragBy(3).
  if (!dragging_ && view && std::hypot(to.x - pressAt_.x, to.y - pressAt_.y) > kDragThreshold) {
    dragging_ = true;
    view->DragBy(to.y - pressAt_.y);
  } else if (dragging_ && view) {
    view->DragBy(to.y - lastAt_.y);
  }
  lastAt_ = to;
}

void UiSystem::Release(Vector2 at) {
  UIElement* element = pressed_.get();
  const bool click = element && !dragging_ && element->Contains(at);
  // The gesture is cleared before the handler runs, so a click handler finds no press in progress.
  pressed_ = nullptr;
  dragView_ = nullptr;
  dragging_ = false;
  if (click) element->OnPointerClick();
}

void UiSystem::Wheel(World& world, Vector2 at, float steps) {
  // Only scroll views are wanted here, so a button lying over a list does not stop the wheel.
  UIElement* hit =
      TopmostAt(world, at, [](UIElement& e) { return dynamic_cast<ScrollRect*>(&e) != nullptr; });
  if (hit) static_cast<ScrollRect*>(hit)->ScrollBy(steps);
}

void UiSystem::Draw(World& world, Gui& gui) {
  for (UIElement* e : Elements(world)) {
    gui.SetClip(e->ClipRect());
    e->Draw(gui);
  }
  gui.SetClip(std::nullopt);
}

}  // namespace facereel::engine
