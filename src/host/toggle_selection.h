#pragma once
// Behaviours on the mask-selection toggles. Each stands for one mask number (m_Text, a number despite
// its name) and reacts when its toggle is switched.
#include "engine/scene/behaviour.h"
#include "engine/ui/ui.h"

namespace facereel {

class ToggleSelectionBase : public engine::Behaviour {
 public:
  engine::Ref<engine::Toggle> m_Toggle;
  int m_Text = 0;

  // Finds the toggle on the same object and listens to it.
  void Start() override;
  // Reads the toggle's state itself; the event's value is not used.
  virtual void ToggleValueChanged(engine::Toggle& change) = 0;
};

// Stores the number as the next mask to build.
class ToggleSelection final : public engine::Cloneable<ToggleSelection, ToggleSelectionBase> {
 public:
  void ToggleValueChanged(engine::Toggle& change) override;
};

// Live-mode toggles only log.
class ToggleSelection_live final : public engine::Cloneable<ToggleSelection_live, ToggleSelectionBase> {
 public:
  void ToggleValueChanged(engine::Toggle& change) override;
};

// Picks number and source (8 = the user's photo) and rebuilds the mask at once.
class ToggleSelection_vid final : public engine::Cloneable<ToggleSelection_vid, ToggleSelectionBase> {
 public:
  void ToggleValueChanged(engine::Toggle& change) override;
};

// Sits on the record button and does nothing.
class RecordingButton final : public engine::Cloneable<RecordingButton, engine::Behaviour> {};

}  // namespace facereel
