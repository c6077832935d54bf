#pragma once
// Finds the application's asset files (model files, demo clips) by file name.
//
// Search order for a name:
//   1. an override of a live AssetOverrides object (the newest one naming it), taken as given;
//   2. the folder named by the environment variable FACEREEL_ASSETS;
//   3. the install's data folder (<executable folder>/../share/facereel), when it exists;
//   4. the source tree's asset folder compiled into the program (FACEREEL_DEFAULT_ASSET_DIR).
// Within each folder the file is looked for in the folder itself, then in models/, demo/ and
// resources/. Only readable regular files count.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace facereel {

class AssetResolver {
 public:
  // Ensures: the readable path of the asset `name`, or an empty string when no location holds it.
  // An override is returned as set, readable or not, so that a wrong override fails where the file is
  // opened instead of silently picking another copy. Safe to call from any thread.
  static std::string Resolve(const std::string& name);

  // Ensures: the asset folders of steps 2 to 4 that exist, in search order.
  static std::vector<std::filesystem::path> SearchFolders();
};

// Asset files chosen for one command or session instead of the asset folders' own: they hold while
// the object lives, and when it goes every name it set resolves as it did before (an older object's
// override of the same name holds again).
//
//   AssetOverrides assets;  assets.Set("3.mp4", "/clips/mine.mp4");  // until `assets` goes
class AssetOverrides {
 public:
  AssetOverrides();
  ~AssetOverrides();
  AssetOverrides(const AssetOverrides&) = delete;
  AssetOverrides& operator=(const AssetOverrides&) = delete;

  // Ensures: AssetResolver::Resolve(name) returns `path` while this object lives, unless a newer
  // object overrides the name too.
  void Set(const std::string& name, const std::string& path);

 private:
  std::map<std::string, std::string> paths_;
};

// Resolvers used for the Haar cascade and the template video, and for the shape predictor. Both
// resolve at once from the locations above: nothing is copied or refreshed, and nothing waits.
std::string GetFilePath(const std::string& name);
std::string GetDlibFilePath(const std::string& name);

}  // namespace facereel
