/*
 * Turns a switched-on toggle into the session's mask selection. Start hooks up one listener, which
 * calls the subclass's ToggleValueChanged. Two of the subclasses write to StackManger through
 * _instace, so that must be set before a toggle fires.
 */
#include "host/toggle_selection.h"

#include "engine/core/log.h"
#include "engine/scene/scene_object.h"
#include "host/stack_manger.h"

namespace facereel {

void ToggleSelectionBase::Start() {
  m_Toggle = sceneObject().GetComponent<engine::Toggle>();
  if (auto* toggle = m_Toggle.get()) {
    engine::Ref<ToggleSelectionBase> self(this);
    toggle->onValueChanged.AddListener([self, ref = m_Toggle](bool) {
      if (self && ref) self->ToggleValueChanged(*ref.get());
    });
  }
}

void ToggleSelection::ToggleValueChanged(engine::Toggle& change) {
  if (!change.isOn()) return;
  if (m_Text == 10) engine::Log::Info("ToggleValueChanged 33");
  StackManger::_instace->facemasknumber = m_Text;
}

void ToggleSelection_live::ToggleValueChanged(engine::Toggle& change) {
  if (!change.isOn()) {
    engine::Log::Info("return ");
    return;
  }
  engine::Log::Info(m_Text == 1 ? "phototovideo2 " : "phototovideo1");
}

void ToggleSelection_vid::ToggleValueChanged(engine::Toggle& change) {
  if (!change.isOn()) return;
  // Both fields are set first because the rebuild works from the current selection; 8 makes
  // facefrompath true, 3 makes it false.
  StackManger::_instace->facefrompath = (m_Text == 8);
  StackManger::_instace->facemasknumber = m_Text;
  StackManger::_instace->OnChangeFaceMaskButtonClickVid();
}

}  // namespace facereel
