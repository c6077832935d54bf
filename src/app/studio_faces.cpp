/*
 * Draws an outline and a number for each tracked person and turns a press inside an outline into a
 * toggle of that face. Drawing and hit testing place a face with the same two helpers and skip the
 * same people, so what can be clicked is what is drawn. No state is kept here: the compositor and
 * the screen size are read anew each time, and without a compositor nothing happens.
 */
#include "app/studio_faces.h"

#include <algorithm>
#include <string>

#include "compositor/video_capture_vizorel.h"
#include "engine/scene/engine.h"
#include "engine/ui/gui.h"

namespace facereel {

namespace {

constexpr engine::Color kReplaced{0.3f, 1, 0.4f, 1}, kUntouched{0.7f, 0.7f, 0.7f, 1};
constexpr int kNumberSize = 28;

engine::Rect BoxOnScreen(const cv::Rect& box, const engine::Rect& frame, float scale) {
  return {frame.x + static_cast<float>(box.x) * scale, frame.y + static_cast<float>(box.y) * scale,
          static_cast<float>(box.width) * scale, static_cast<float>(box.height) * scale};
}

// One factor serves both axes because FrameOnScreen keeps the aspect.
float ScaleOf(const VideoCaptureVizorel& c, const engine::Rect& frame) {
  return frame.width / static_cast<float>(c.frameWidth);
}

}  // namespace

// The tighter side sets the scale and the other side is centred: a 1280 x 720 frame on a 1080 x
// 1920 screen gets 0.84375, so it is 1080 x 607.5 and starts at y 656.25.
engine::Rect FrameOnScreen(float frameWidth, float frameHeight, float screenWidth, float screenHeight) {
  const float scale = std::min(screenWidth / frameWidth, screenHeight / frameHeight);
  const float w = frameWidth * scale, h = frameHeight * scale;
  return {(screenWidth - w) / 2, (screenHeight - h) / 2, w, h};
}

int PersonAt(const VideoCaptureVizorel& compositor, engine::Vector2 at, float screenWidth,
             float screenHeight) {
  const engine::Rect frame =
      FrameOnScreen(static_cast<float>(compositor.frameWidth), static_cast<float>(compositor.frameHeight),
                    screenWidth, screenHeight);
  const float scale = ScaleOf(compositor, frame);
  // Where boxes overlap, the first person in the list takes the press.
  for (const Person& person : compositor.people().people()) {
    if (!compositor.people().TrackOf(person.number)) continue;
    const engine::Rect box = BoxOnScreen(person.lastBox, frame, scale);
    if (at.x >= box.x && at.x < box.x + box.width && at.y >= box.y && at.y < box.y + box.height)
      return person.number;
  }
  // Update takes 0 as nobody, so a press outside the faces toggles nothing.
  return 0;
}

void StudioFaceNumbers::Update() {
  auto* compositor = VideoCaptureVizorel::_instace;
  if (!compositor) return;
  auto& engine = engine::Engine::Current();
  const float sw = static_cast<float>(engine.screen().width()),
              sh = static_cast<float>(engine.screen().height());
  for (const engine::PointerEvent& event : engine.input().pointerEvents())
    if (event.type == engine::PointerEventType::Down)
      if (const int person = PersonAt(*compositor, event.position, sw, sh)) compositor->ToggleFace(person);
}

void StudioFaceNumbers::OnGUI() {
  const auto* compositor = VideoCaptureVizorel::_instace;
  if (!compositor) return;
  auto& engine = engine::Engine::Current();
  const engine::Rect frame = FrameOnScreen(
      static_cast<float>(compositor->frameWidth), static_cast<float>(compositor->frameHeight),
      static_cast<float>(engine.screen().width()), static_cast<float>(engine.screen().height()));
  const float scale = ScaleOf(*compositor, frame);
  for (const Person& person : compositor->people().people()) {
    if (!compositor->people().TrackOf(person.number)) continue;
    const engine::Rect box = BoxOnScreen(person.lastBox, frame, scale);
    const engine::Color color = compositor->Replaces(person.number) ? kReplaced : kUntouched;
    engine.gui().Frame(box, color, 2);
    // The label sits 40 above the box, but not above the screen: a box at y 25 gets its label at
    // 0.
    const engine::Rect label{box.x, std::max(0.0f, box.y - 40), 60, 38};
    engine.gui().Label(label, std::to_string(person.number),
                       {kNumberSize, false, color, engine::TextAnchor::MiddleLeft, true});
  }
}

}  // namespace facereel
