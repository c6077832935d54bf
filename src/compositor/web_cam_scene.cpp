#include "compositor/web_cam_scene.h"

#include "compositor/compositor_scene.h"
#include "compositor/scene_settings.h"
#include "compositor/video_capture_vizorel.h"
#include "engine/audio_source.h"
#include "engine/ui.h"
#include "recording/record_button.h"
#include "recording/replay_cam_video.h"

namespace facereel {

using nlohmann::json;

void BuildWebCamScene(engine::World& world, const json& settings) {
  VideoCaptureVizorel& compositor = BuildCompositorObjects(world, settings);
  compositor.webCamSource = true;
  auto noCamera = world.CreateObject("nocamera");
  noCamera->AddComponent<engine::Text>().text = "no camera";
  noCamera->SetActive(false);
  compositor.nocamera = noCamera;

  auto& microphone = world.CreateObject("Microphone")->AddComponent<engine::AudioSource>();
  auto& controller = world.CreateObject("ReplayCamVideo")->AddComponent<ReplayCamVideo>();
  controller.microphoneSource = &microphone;
  ApplySceneSettings(settings, "ReplayCamVideo", controller);

  auto buttonObject = world.CreateObject("RecordButton");
  auto& button = buttonObject->AddComponent<RecordButton>();
  auto image = [&](const char* name) {
    auto object = world.CreateObject(name);
    object->transform().SetParent(&buttonObject->transform());
    return &object->AddComponent<engine::Image>();
  };
  button.button = image("button");
  button.countdown = image("countdown");
}

}  // namespace facereel
