#pragma once
// User-interface elements: components that hold their state, draw themselves in the GUI pass and
// take pointer events by hit-testing their screen rectangles (see UiSystem). An element without a
// rectangle (width or height 0) is state only: it is neither drawn nor hit.
//
// Placement: `rect` is in pixels relative to the nearest ancestor object that has an element (the
// screen for none); inside a scroll view it is relative to the top of the scrolled content, and what
// lies outside the view is clipped.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"
#include "engine/scene/component.h"
#include "engine/ui/gui.h"

namespace facereel::engine {

// A picture cut from a texture.
struct Sprite {
  TexturePtr texture;
  Rect rect;
  Vector2 pivot;
  float pixelsPerUnit = 100;
};

// Listeners called with the new value.
template <class T>
class ValueChangedEvent {
 public:
  void AddListener(std::function<void(T)> listener) { listeners_.push_back(std::move(listener)); }
  void RemoveAllListeners() { listeners_.clear(); }
  void Invoke(T value) const {
    auto snapshot = listeners_;
    for (auto& l : snapshot) l(value);
  }

 private:
  std::vector<std::function<void(T)>> listeners_;
};

// Listeners without a value.
class ClickEvent {
 public:
  void AddListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
  void RemoveAllListeners() { listeners_.clear(); }
  void Invoke() const {
    auto snapshot = listeners_;
    for (auto& l : snapshot) l();
  }

 private:
  std::vector<std::function<void()>> listeners_;
};

class UIElement : public Component {
 public:
  UIElement() = default;

  Rect rect;
  // Drawn after elements of lower order; equal orders keep the world's order.
  int sortingOrder = 0;
  // False: drawn, but the pointer passes through.
  bool interactable = true;

  // Where the element lies on the screen (before clipping).
  Rect ScreenRect() const;
  // The part of the screen the element may show in: the views of the scroll views it lies in.
  std::optional<Rect> ClipRect() const;
  // Active, placed, and the point lies in its visible part.
  bool Contains(Vector2 screenPoint) const;
  bool placed() const { return rect.width > 0 && rect.height > 0; }

  virtual void Draw(Gui& gui) const = 0;
  // Whether presses land on this element (true for controls, false for decoration).
  virtual bool takesPointer() const { return false; }
  // A press and release inside the element, without a drag between.
  virtual void OnPointerClick() {}

 protected:
  UIElement(const UIElement& other)
      : Component(other),
        rect(other.rect),
        sortingOrder(other.sortingOrder),
        interactable(other.interactable) {}
};

class Button final : public Cloneable<Button, UIElement> {
 public:
  Button() = default;
  Button(const Button& other)
      : Cloneable<Button, UIElement>(other),
        label(other.label),
        fontSize(other.fontSize),
        color(other.color) {}

  std::string label;
  int fontSize = 28;
  Color color{0.18f, 0.38f, 0.78f, 1};
  ClickEvent onClick;

  void Draw(Gui& gui) const override;
  bool takesPointer() const override { return true; }
  void OnPointerClick() override;
};

class Toggle;

// Keeps at most one of its toggles on: switching one on switches the others off.
class ToggleGroup final : public Cloneable<ToggleGroup> {
 public:
  ToggleGroup() = default;
  ToggleGroup(const ToggleGroup& other)
      : Cloneable<ToggleGroup>(other), allowSwitchOff(other.allowSwitchOff) {}
  // False: a click on the toggle that is on leaves it on.
  bool allowSwitchOff = false;
  void NotifyToggleOn(const Toggle& toggle);
  void Register(Toggle& toggle);

 private:
  std::vector<Ref<Toggle>> toggles_;
};

class Toggle final : public Cloneable<Toggle, UIElement> {
 public:
  Toggle() = default;
  Toggle(const Toggle& other)
      : Cloneable<Toggle, UIElement>(other),
        label(other.label),
        fontSize(other.fontSize),
        isOn_(other.isOn_) {}

  bool isOn() const { return isOn_; }
  // Fires onValueChanged only when the state changes.
  void set_isOn(bool on);
  // Sets the state without telling anyone (scene set-up).
  void SetIsOnWithoutNotify(bool on) { isOn_ = on; }

  std::string label;
  int fontSize = 24;
  Ref<ToggleGroup> group;
  ValueChangedEvent<bool> onValueChanged;

  void Draw(Gui& gui) const override;
  bool takesPointer() const override { return true; }
  // Flips the state (a toggle of a group that may not be switched off stays on).
  void OnPointerClick() override;

 private:
  bool isOn_ = false;
};

enum class FillMethod { Horizontal, Vertical, Radial360 };

class Image final : public Cloneable<Image, UIElement> {
 public:
  Image() = default;
  Image(const Image& other)
      : Cloneable<Image, UIElement>(other),
        sprite(other.sprite),
        color(other.color),
        fillAmount(other.fillAmount),
        fillMethod(other.fillMethod) {}

  std::shared_ptr<Sprite> sprite;
  // Tints the sprite; without a sprite the image is this colour.
  Color color{1, 1, 1, 1};
  // 0..1: the part shown. Horizontal fills from the left, vertical from the bottom, radial clockwise
  // from the top.
  float fillAmount = 1;
  FillMethod fillMethod = FillMethod::Radial360;
  // Clicks on an image reach this event when it takes the pointer (see raycastTarget).
  bool raycastTarget = false;
  ClickEvent onClick;

  void Draw(Gui& gui) const override;
  bool takesPointer() const override { return raycastTarget; }
  void OnPointerClick() override { onClick.Invoke(); }

 private:
  // The sprite's pixels, RGBA top row first, tinted and cut by the fill, at the element's size.
  mutable cv::Mat picture_;
  mutable struct Key {
    const Texture* texture = nullptr;
    int width = 0, height = 0;
    float fill = -1;
    FillMethod method = FillMethod::Radial360;
  } pictureKey_;
};

class Text final : public Cloneable<Text, UIElement> {
 public:
  Text() = default;
  Text(const Text& other) : Cloneable<Text, UIElement>(other), text(other.text), style(other.style) {}
  std::string text;
  LabelStyle style{24, true};

  void Draw(Gui& gui) const override;
};

// A vertical scroll view: its content (the elements placed under it) is `contentHeight` pixels tall
// and shows through the view `rect`. Dragging and the wheel move it.
class ScrollRect final : public Cloneable<ScrollRect, UIElement> {
 public:
  ScrollRect() = default;
  ScrollRect(const ScrollRect& other)
      : Cloneable<ScrollRect, UIElement>(other),
        contentHeight(other.contentHeight),
        scrollSensitivity(other.scrollSensitivity),
        verticalNormalizedPosition_(other.verticalNormalizedPosition_) {}

  float contentHeight = 0;
  // Pixels the content moves per wheel step.
  float scrollSensitivity = 60;

  // 1: the top of the content shows, 0: the bottom.
  float verticalNormalizedPosition() const { return verticalNormalizedPosition_; }
  // Clamped to 0..1; fires onValueChanged when the position changes.
  void set_verticalNormalizedPosition(float position);
  ValueChangedEvent<Vector2> onValueChanged;

  // How far the content can move, and how far it has moved from its top, in pixels.
  float scrollRange() const;
  float contentOffset() const { return (1 - verticalNormalizedPosition_) * scrollRange(); }
  // Moves the content by a pointer's movement (dy > 0: dragged down, towards the content's top).
  void DragBy(float dy);
  void ScrollBy(float wheelSteps);

  void Draw(Gui& gui) const override;
  bool takesPointer() const override { return true; }

 private:
  void MoveContentTo(float offset);
  float verticalNormalizedPosition_ = 1;
};

}  // namespace facereel::engine
