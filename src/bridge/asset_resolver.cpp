/*
 * Maps asset names to paths, asking the live overrides first and then the asset folders on disk.
 * Each AssetOverrides object registers its map in a shared list for its lifetime, and one mutex
 * guards both the list and the maps. The folders are looked up afresh on each call, so nothing is
 * cached.
 */
#include "bridge/asset_resolver.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace facereel {
namespace fs = std::filesystem;

namespace {

// The live override objects, oldest first. Resolve may run on any thread.
struct LiveOverrides {
  std::mutex mutex;
  // Points at maps inside the AssetOverrides objects, which is why those cannot be copied and must
  // unregister on destruction.
  std::vector<const std::map<std::string, std::string>*> objects;
};

LiveOverrides& liveOverrides() {
  static LiveOverrides instance;
  return instance;
}

constexpr const char* kSubfolders[] = {"", "models", "demo", "resources"};

bool IsReadableFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), R_OK) == 0;
}

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

fs::path InstallDataFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // Goes up two levels from the program: /opt/app/bin/facereel gives /opt/app/share/facereel.
  return exe.parent_path().parent_path() / "share" / "facereel";
}

}  // namespace

std::vector<fs::path> AssetResolver::SearchFolders() {
  std::vector<fs::path> folders;
  if (const char* env = std::getenv("FACEREEL_ASSETS"); env && *env && IsFolder(env))
    folders.emplace_back(env);
  if (fs::path install = InstallDataFolder(); IsFolder(install)) folders.push_back(install);
  if (IsFolder(FACEREEL_DEFAULT_ASSET_DIR)) folders.emplace_back(FACEREEL_DEFAULT_ASSET_DIR);
  return folders;
}

std::string AssetResolver::Resolve(const std::string& name) {
  {
    auto& live = liveOverrides();
    std::lock_guard lock(live.mutex);
    // Walks from newest to oldest, so the latest override of a name wins. The path is copied out
    // while the lock is held, and the lock is released before the disk is searched.
    for (auto object = live.objects.rbegin(); object != live.objects.rend(); ++object)
      if (auto it = (*object)->find(name); it != (*object)->end()) return it->second;
  }
  if (name.empty()) return {};
  for (const fs::path& folder : SearchFolders()) {
    for (const char* sub : kSubfolders) {
      fs::path candidate = folder / sub / name;
      if (IsReadableFile(candidate)) return candidate.lexically_normal().string();
    }
  }
  return {};
}

AssetOverrides::AssetOverrides() {
  auto& live = liveOverrides();
  std::lock_guard lock(live.mutex);
  live.objects.push_back(&paths_);
}

AssetOverrides::~AssetOverrides() {
  auto& live = liveOverrides();
  std::lock_guard lock(live.mutex);
  // Removes by address, so the objects may be destroyed in any order.
  std::erase(live.objects, &paths_);
}

void AssetOverrides::Set(const std::string& name, const std::string& path) {
  std::lock_guard lock(liveOverrides().mutex);
  paths_[name] = path;
}

std::string GetFilePath(const std::string& name) {
  return AssetResolver::Resolve(name);
}
std::string GetDlibFilePath(const std::string& name) {
  return AssetResolver::Resolve(name);
}

}  // namespace facereel
