#include "bridge/asset_resolver.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

namespace facereel {
namespace fs = std::filesystem;

namespace {

struct Overrides {
  std::mutex mutex;
  std::map<std::string, std::string> paths;
};

Overrides& overrides() {
  static Overrides instance;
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
    auto& o = overrides();
    std::lock_guard lock(o.mutex);
    if (auto it = o.paths.find(name); it != o.paths.end()) return it->second;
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

void AssetResolver::SetOverride(const std::string& name, const std::string& path) {
  auto& o = overrides();
  std::lock_guard lock(o.mutex);
  o.paths[name] = path;
}

void AssetResolver::ClearOverride(const std::string& name) {
  auto& o = overrides();
  std::lock_guard lock(o.mutex);
  o.paths.erase(name);
}

void AssetResolver::ClearOverrides() {
  auto& o = overrides();
  std::lock_guard lock(o.mutex);
  o.paths.clear();
}

std::string GetFilePath(const std::string& name) {
  return AssetResolver::Resolve(name);
}
std::string GetDlibFilePath(const std::string& name) {
  return AssetResolver::Resolve(name);
}

}  // namespace facereel
