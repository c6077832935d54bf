#pragma once
// The calls the core makes into the host application. Host classes are named by the application
// identifier followed by a fixed suffix; every call passes the current activity first (the engine's
// host channel adds it).
#include <string>

namespace facereel {

class HostBridge {
 public:
  static constexpr const char* kSplashActivity = ".AI_TALVEN_SplashActivity2";
  static constexpr const char* kMenuSplashActivity = ".TVN_SplashActivity2";
  static constexpr const char* kMainThemeList = ".AI_TALVEN_MainTheme_List2";
  static constexpr const char* kVideoActivity = ".AI_TALVEN_VideoActivity";
  static constexpr const char* kLiveVideoActivity = ".TVN_VideoActivity";

  // The full host class name for a suffix above.
  static std::string ClassName(const char* suffix);

  // Each throws engine::HostException when the host refuses the call.
  static void ShowSplash();                            // the compositor's splash screen ("Call")
  static void ShowMenuSplash();                        // the launcher menu's splash screen ("Call")
  static std::string GetAppDirectory();                // "getAppDerectory"
  static std::string GetAppName();                     // "getAppName"
  static void SetPath(const std::string& path);        // "setPath"
  static void PlayVideo(const std::string& path);      // "PlayVideo"
  static void PlayLiveVideo(const std::string& path);  // "PlayLiveVideo"
};

}  // namespace facereel
