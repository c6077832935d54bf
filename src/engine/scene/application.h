#pragma once
// Facts about the running application: platform, identifier, version, folders, system text.
#include <filesystem>
#include <string>

namespace facereel::engine {

// Android is the hosted phone platform; Desktop runs on the application's own assets; Unsupported has
// no recorder.
enum class RuntimePlatform { Android, Desktop, Unsupported };

struct Application {
  RuntimePlatform platform = RuntimePlatform::Desktop;
  std::string identifier = "com.facereel.app";
  std::string version = "0.1.0";
  // Where recordings go by default, and the folder of resources loaded by name.
  std::filesystem::path persistentDataPath = std::filesystem::current_path();
  std::filesystem::path resourcesPath;
  // What the device reports about its operating system; the hosted platform reports an API level.
  std::string operatingSystem = "Android OS 13 / API-33 (facereel headless host)";

  bool isAndroid() const { return platform == RuntimePlatform::Android; }
};

}  // namespace facereel::engine
