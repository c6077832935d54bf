/*
 * Turns each request into one static call on a host class through the engine's host channel. The
 * two getters return the host's reply as a string; the other calls drop it.
 */
#include "host/host_bridge.h"

#include "engine/scene/engine.h"

namespace facereel {
namespace {
std::string Call(const char* suffix, const char* method, std::vector<std::string> args = {}) {
  return engine::Engine::Current().host().CallStatic(HostBridge::ClassName(suffix), method, std::move(args));
}
}  // namespace

std::string HostBridge::ClassName(const char* suffix) {
  // The suffixes begin with a dot, so none is added: "com.example.app" and kLiveVideoActivity give
  // "com.example.app.TVN_VideoActivity".
  return engine::Engine::Current().application().identifier + suffix;
}

void HostBridge::ShowSplash() {
  Call(kSplashActivity, "Call");
}
void HostBridge::ShowMenuSplash() {
  Call(kMenuSplashActivity, "Call");
}
std::string HostBridge::GetAppDirectory() {
  return Call(kMainThemeList, "getAppDerectory");
}
std::string HostBridge::GetAppName() {
  return Call(kMainThemeList, "getAppName");
}
void HostBridge::SetPath(const std::string& path) {
  Call(kMainThemeList, "setPath", {path});
}
void HostBridge::PlayVideo(const std::string& path) {
  Call(kVideoActivity, "PlayVideo", {path});
}
void HostBridge::PlayLiveVideo(const std::string& path) {
  Call(kLiveVideoActivity, "PlayLiveVideo", {path});
}

}  // namespace facereel
