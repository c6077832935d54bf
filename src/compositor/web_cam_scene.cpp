#include "compositor/web_cam_scene.h"

#include <algorithm>
#include <cmath>
#include "compositor/compositor_scene.h"
#include "compositor/scene_settings.h"
#include "compositor/video_capture_vizorel.h"

#include "engine/audio/audio_source.h"
#include "engine/scene/engine.h"
#include "engine/ui/ui.h"
#include "recording/record_button.h"
#include "recording/replay_cam_video.h"

namespace facereel {

using nlohmann::json;

namespace {

// A round sprite with a soft edge, for the record button and its countdown ring.
std::shared_ptr<engine::Sprite> Disc(int size) {
  auto texture = std::make_shared<engine::Texture>(size, size, engine::TextureFormat::RGBA32);
  const float r = size / 2.0f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Half a pixel is added to measure from the pixel's centre, which keeps the disc symmetric.
      const float d = std::hypot(x + 0.5f - r, y + 0.5f - r);
      uint8_t* p = texture->row(y) + 4 * x;
      p[0] = p[1] = p[2] = 255;
      // Alpha falls from full to zero over the last pixel of the radius. At size 100, pixel (99,
      // 50) lies about 49.5 from the centre and gets 126.
      p[3] = static_cast<uint8_t>(std::clamp((r - d) * 255.0f, 0.0f, 255.0f));
    }
  auto sprite = std::make_shared<engine::Sprite>();
  sprite->texture = texture;
  sprite->rect = {0, 0, static_cast<float>(size), static_cast<float>(size)};
  return sprite;
}

}  // namespace

void BuildWebCamScene(engine::World& world, const json& settings) {
  VideoCaptureVizorel& compositor = BuildCompositorObjects(world, settings);
  compositor.webCamSource = true;
  auto& screen = engine::Engine::Current().screen();
  const float w = static_cast<float>(screen.width()), h = static_cast<float>(screen.height());
  auto noCamera = world.CreateObject("nocamera");
  auto& noCameraText = noCamera->AddComponent<engine::Text>();
  noCameraText.text = "no camera";
  noCameraText.rect = {0, h * 0.45f, w, h * 0.1f};
  noCameraText.style = {48, false, {1, 0.85f, 0.3f, 1}, engine::TextAnchor::MiddleCenter, true};
  noCamera->SetActive(false);
  compositor.nocamera = noCamera;

  auto& microphone = world.CreateObject("Microphone")->AddComponent<engine::AudioSource>();
  auto& controller = world.CreateObject("ReplayCamVideo")->AddComponent<ReplayCamVideo>();
  controller.microphoneSource = &microphone;
  ApplySceneSettings(settings, "ReplayCamVideo", controller);

  auto buttonObject = world.CreateObject("RecordButton");
  auto& button = buttonObject->AddComponent<RecordButton>();
  // At the bottom in the middle: the countdown ring fills clockwise around the button, which empties.
  const float side = std::round(std::min(w, h) * 0.2f);
  auto image = [&](const char* name, engine::Rect rect, engine::Color color, int order) {
    auto object = world.CreateObject(name);
    object->transform().SetParent(&buttonObject->transform());
    auto& picture = object->AddComponent<engine::Image>();
    picture.rect = rect;
    picture.sprite = Disc(static_cast<int>(rect.width));
    picture.color = color;
    // The button has the higher order, so it is drawn over the larger ring.
    picture.sortingOrder = order;
    return &picture;
  };
  const float ring = side * 1.25f, bottom = h - side * 0.5f;
  button.countdown =
      image("countdown", {(w - ring) / 2, bottom - (ring + side) / 2, ring, ring}, {1, 1, 1, 0.9f}, 1);
  button.button = image("button", {(w - side) / 2, bottom - side, side, side}, {0.9f, 0.1f, 0.12f, 1}, 2);
  button.button->raycastTarget = true;
  engine::Ref<RecordButton> target(&button);
  button.button->onClick.AddListener([target] {
    if (auto* b = target.get()) b->startRecord();
  });
}

}  // namespace facereel
