#pragma once
// The launcher menu: a title with the application's version and a line of component versions in a
// scrolling panel whose position is remembered for the life of the process, a button to the
// compositor and one to the licence screen. On the phone it hands control to the host's splash
// screen when it starts.
#include <string>

#include "engine/scene/application.h"
#include "engine/scene/behaviour.h"
#include "engine/ui/ui.h"

namespace facereel {

class Vizorel final : public engine::Cloneable<Vizorel, engine::Behaviour> {
 public:
  // Last vertical scroll position of the panel, 0 (bottom) to 1 (top); survives scene changes.
  static float verticalNormalizedPosition;

  Vizorel() = default;
  Vizorel(const Vizorel& other) : engine::Cloneable<Vizorel, engine::Behaviour>(other) {}

  engine::Ref<engine::Text> exampleTitle;
  engine::Ref<engine::Text> versionInfo;
  engine::Ref<engine::ScrollRect> scrollRect;

  void Awake() override;
  void Start() override;

  void OnScrollRectValueChanged();
  void OnVideoCaptureVizorelButtonClick();
  // The live scene: the camera with the mask, and the record button.
  void OnWebCamTextureVizorelButtonClick();
  void OnShowLicenseButtonClick();
  void fromandroid1(const std::string& ignored);
};

// "<OpenCV binding> <version> (<OpenCV version>) / dlib <version> / <engine> <version> / <platform>
// <backend>": the image library binding, the face landmark binding, the engine, the platform.
std::string VersionLine(const engine::Application& application);

}  // namespace facereel
