/*
 * Publishes the instance through _instace and passes the mask button on to the compositor, or does
 * nothing when none is registered.
 */
#include "host/stack_manger.h"

#include "host/compositor_controls.h"

namespace facereel {

StackManger* StackManger::_instace = nullptr;

void StackManger::Awake() {
  _instace = this;
}

void StackManger::Start() {
  _instace = this;
}

void StackManger::OnDestroy() {
  // An instance that registered later keeps its place.
  if (_instace == this) _instace = nullptr;
}

void StackManger::OnChangeFaceMaskButtonClickVid() {
  if (auto* compositor = CompositorControls::Current()) compositor->OnChangeFaceMaskButtonClick();
}

}  // namespace facereel
