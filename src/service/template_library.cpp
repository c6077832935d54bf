/*
 * Reads a folder of videos once, in the constructor, and offers those with a usable name that the
 * inspector accepts. The list does not change afterwards, so List and Find need no lock; only the
 * posters, made on first request, are guarded by postersMutex_.
 */
#include "service/template_library.h"

#include <algorithm>

namespace facereel::service {

namespace fs = std::filesystem;

namespace {

constexpr int kPosterLongSide = 320;

// Picks candidates by name alone, in upper or lower case; the inspector judges the content later.
bool IsVideoName(const fs::path& file) {
  static const std::vector<std::string> kExtensions = {".mp4", ".mov", ".m4v", ".mkv", ".webm", ".avi"};
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

}  // namespace

bool IsTemplateId(const std::string& text) {
  if (text.empty() || text.size() > 64 || text.front() == '.') return false;
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; });
}

TemplateLibrary::TemplateLibrary(fs::path dir, MediaInspector& inspector) : inspector_(inspector) {
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) return;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file(ec) && IsVideoName(entry.path())) files.push_back(entry.path());
  // A directory is listed in no particular order; sorting gives the same list at each start.
  std::sort(files.begin(), files.end());
  // Resolved in the same way as the link targets below, so the two paths can be compared.
  const fs::path folder = fs::weakly_canonical(dir, ec);
  for (const auto& file : files) {
    const std::string id = file.stem().string();
    if (!IsTemplateId(id)) continue;
    // A link to another file of the folder is that file under a second name.
    if (fs::is_symlink(file, ec) && fs::weakly_canonical(file, ec).parent_path() == folder) continue;
    VideoReport facts = inspector_.InspectVideo(file);
    if (!facts.problem.empty()) continue;
    templates_.push_back({id, file, std::move(facts)});
  }
}

std::optional<LibraryTemplate> TemplateLibrary::Find(const std::string& id) const {
  for (const auto& t : templates_)
    if (t.id == id) return t;
  return std::nullopt;
}

std::string TemplateLibrary::Poster(const std::string& id) {
  const auto t = Find(id);
  if (!t) return "";
  // Held while the poster is made, so two requests for one poster make it once. Unknown ids have
  // returned already and never fill the map.
  std::lock_guard lock(postersMutex_);
  auto kept = posters_.find(id);
  if (kept == posters_.end())
    kept = posters_.emplace(id, inspector_.PosterPng(t->file, kPosterLongSide)).first;
  return kept->second;
}

}  // namespace facereel::service
