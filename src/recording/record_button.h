#pragma once
// The live mode's record button. The first press starts the recorder at once and, 0.2 s later, the
// countdown that shows the elapsed time as the fill of `countdown` and the remaining time as the fill
// of `button`. A later press, or 15 s of countdown, stops the recording at the next frame; the button
// is then spent until the scene loads again. A second press within the 0.2 s ends the countdown
// before it begins, and the button then leaves the recorder alone (the controller stops it when the
// scene ends).
#include <functional>
#include <vector>

#include "engine/scene/behaviour.h"
#include "engine/ui/ui.h"

namespace facereel {

// Listeners wired in the scene, called without arguments.
class SceneEvent {
 public:
  void AddListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
  void Invoke() const {
    auto snapshot = listeners_;
    for (auto& l : snapshot) l();
  }

 private:
  std::vector<std::function<void()>> listeners_;
};

class RecordButton final : public engine::Cloneable<RecordButton, engine::Behaviour> {
 public:
  static constexpr float MaxRecordingTime = 15.0f;
  static constexpr double kSecondPressWindow = 0.2;

  RecordButton() = default;
  RecordButton(const RecordButton& other)
      : engine::Cloneable<RecordButton, engine::Behaviour>(other),
        button(other.button),
        countdown(other.countdown),
        onTouchDown(other.onTouchDown),
        onTouchUp(other.onTouchUp) {}

  bool rcstart = false;
  bool pressed = false;
  engine::Ref<engine::Image> button;
  engine::Ref<engine::Image> countdown;
  SceneEvent onTouchDown, onTouchUp;

  void Start() override { Reset(); }
  // R on the keyboard presses the button, as a click on it does.
  void Update() override;
  // The press handler.
  void startRecord();
  void Reset();
  void OnPointerDown() {}
  void OnPointerUp() {}
  void OpenSettings() {}

 private:
  engine::Routine Countdown();
};

}  // namespace facereel
