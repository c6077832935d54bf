/*
 * Drives the recorder from a press or the R key. startRecord raises `rcstart`, which nothing here
 * lowers, so a later press only clears `pressed`. Countdown polls that flag once per frame and
 * ends the recording when it drops or time runs out.
 */
#include "recording/record_button.h"

#include "engine/scene/engine.h"
#include "recording/replay_cam_video.h"

namespace facereel {

void RecordButton::startRecord() {
  if (rcstart) {
    pressed = false;
    return;
  }
  rcstart = true;
  pressed = true;
  StartRoutine(Countdown());
  if (auto* controller = ReplayCamVideo::_instace) controller->StartRecording();
}

void RecordButton::Update() {
  if (engine::Engine::Current().input().GetKeyDown(engine::KeyCode::R)) startRecord();
}

void RecordButton::Reset() {
  if (auto* b = button.get()) b->fillAmount = 1;
  if (auto* c = countdown.get()) c->fillAmount = 0;
}

engine::Routine RecordButton::Countdown() {
  pressed = true;
  co_await engine::WaitSeconds{kSecondPressWindow};
  if (!pressed) co_return;
  onTouchDown.Invoke();
  const auto& clock = engine::Engine::Current().clock();
  const double t0 = clock.time();
  while (pressed) {
    // After 3 s of the 15 s limit r is 0.2: `countdown` fills to 0.2, `button` to 0.8.
    const float r = static_cast<float>((clock.time() - t0) / MaxRecordingTime);
    if (r >= 1) break;
    if (auto* c = countdown.get()) c->fillAmount = r;
    if (auto* b = button.get()) b->fillAmount = 1 - r;
    co_await engine::NextFrame{};
  }
  Reset();
  if (auto* controller = ReplayCamVideo::_instace) controller->StopRecording();
  onTouchUp.Invoke();
}

}  // namespace facereel
