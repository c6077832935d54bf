/*
 * Fills the launcher menu and sends its buttons to other scenes. Awake registers the host message;
 * Start writes the texts, restores the scroll position and, on Android, then calls the host's
 * splash. The click handlers only request a scene by name, and the host message takes the same
 * path as the video button.
 */
#include "host/vizorel.h"

#include <opencv2/core/version.hpp>

#include "bridge/landmark_detector.h"
#include "engine/core/library_versions.h"
#include "engine/core/log.h"
#include "engine/core/version.h"
#include "engine/scene/engine.h"
#include "host/host_bridge.h"

namespace facereel {

using engine::Engine;

// Starts at 1, so the first menu of the process shows the top of the panel.
float Vizorel::verticalNormalizedPosition = 1;

std::string VersionLine(const engine::Application& application) {
  // The OpenCV the program was built against, and in brackets the one it runs with.
  std::string line = std::string("opencv_core ") + CV_VERSION + " (" + engine::OpenCVVersion() + ")";
  line += " / dlib " + DlibVersion();
  line += std::string(" / ") + engine::kEngineLabel + " " + engine::kEngineVersion;
  // The phone build names its platform as such; on the desktop the system the program runs on.
  line += std::string(" / ") + (application.isAndroid() ? "Android" : "Linux") + " " + engine::kEngineBackend;
  return line;
}

void Vizorel::Awake() {
  RegisterMessage("fromandroid1", [this](const std::string& s) { fromandroid1(s); });
}

void Vizorel::Start() {
  auto& engine = Engine::Current();
  if (auto* title = exampleTitle.get()) title->text = "Vizorel " + engine.application().version;
  if (auto* info = versionInfo.get()) info->text = VersionLine(engine.application());
  // Being static, the value saved by OnScrollRectValueChanged reaches the next Vizorel instance
  // here.
  if (auto* scroll = scrollRect.get()) scroll->set_verticalNormalizedPosition(verticalNormalizedPosition);
  if (!engine.application().isAndroid()) return;
  // A std::exception from the host call is only logged, so the menu stays up without the splash.
  try {
    HostBridge::ShowMenuSplash();
  } catch (const std::exception& e) {
    engine::Log::Warning(e.what());
  }
}

void Vizorel::OnScrollRectValueChanged() {
  if (auto* scroll = scrollRect.get()) verticalNormalizedPosition = scroll->verticalNormalizedPosition();
}

void Vizorel::OnVideoCaptureVizorelButtonClick() {
  Engine::Current().sceneManager().LoadScene("VideoCaptureVizorel");
}

void Vizorel::OnWebCamTextureVizorelButtonClick() {
  Engine::Current().sceneManager().LoadScene("WebCamTextureVizorel");
}

void Vizorel::OnShowLicenseButtonClick() {
  Engine::Current().sceneManager().LoadScene("ShowLicense");
}

// The message text is ignored: its arrival alone opens the scene.
void Vizorel::fromandroid1(const std::string&) {
  OnVideoCaptureVizorelButtonClick();
}

}  // namespace facereel
