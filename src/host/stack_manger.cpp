#include "host/stack_manger.h"

#include "compositor/video_capture_vizorel.h"

namespace facereel {

StackManger* StackManger::_instace = nullptr;

void StackManger::Awake() {
  _instace = this;
}

void StackManger::Start() {
  _instace = this;
}

void StackManger::OnDestroy() {
  if (_instace == this) _instace = nullptr;
}

void StackManger::OnChangeFaceMaskButtonClickVid() {
  if (VideoCaptureVizorel::_instace) VideoCaptureVizorel::_instace->OnChangeFaceMaskButtonClick();
}

}  // namespace facereel
