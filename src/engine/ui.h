#pragma once
// User-interface state without drawing: toggles, images, text labels and scroll views.
#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/texture.h"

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

class Toggle final : public Cloneable<Toggle> {
 public:
  Toggle() = default;
  Toggle(const Toggle& other) : Cloneable<Toggle>(other), isOn_(other.isOn_) {}

  bool isOn() const { return isOn_; }
  // Fires onValueChanged only when the state changes.
  void set_isOn(bool on);
  // Sets the state without telling anyone (scene set-up).
  void SetIsOnWithoutNotify(bool on) { isOn_ = on; }

  ValueChangedEvent<bool> onValueChanged;

 private:
  bool isOn_ = false;
};

class Image final : public Cloneable<Image> {
 public:
  Image() = default;
  Image(const Image& other) : Cloneable<Image>(other), sprite(other.sprite), fillAmount(other.fillAmount) {}
  std::shared_ptr<Sprite> sprite;
  float fillAmount = 1;
};

class Text final : public Cloneable<Text> {
 public:
  Text() = default;
  Text(const Text& other) : Cloneable<Text>(other), text(other.text) {}
  std::string text;
};

class ScrollRect final : public Cloneable<ScrollRect> {
 public:
  ScrollRect() = default;
  ScrollRect(const ScrollRect& other)
      : Cloneable<ScrollRect>(other), verticalNormalizedPosition_(other.verticalNormalizedPosition_) {}

  float verticalNormalizedPosition() const { return verticalNormalizedPosition_; }
  // Clamped to 0..1; fires onValueChanged when the position changes.
  void set_verticalNormalizedPosition(float position);
  ValueChangedEvent<Vector2> onValueChanged;

 private:
  float verticalNormalizedPosition_ = 1;
};

}  // namespace facereel::engine
