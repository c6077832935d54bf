#pragma once
// The templates people pick from: the videos in one folder, each named by its file name without the
// extension. Only names of letters, digits, '.', '-' and '_' become ids, and only files that decode as
// moving pictures are offered.
//
//   TemplateLibrary library(dir, inspector);
//   if (auto t = library.Find("dance")) ... t->file
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/media_inspector.h"

namespace facereel::service {

struct LibraryTemplate {
  std::string id;
  std::filesystem::path file;
  VideoReport facts;
};

class TemplateLibrary {
 public:
  // Ensures: the folder's templates read once (an empty library when `dir` is empty or no folder);
  //   a link to a file the folder holds under another name is offered once, by that name.
  TemplateLibrary(std::filesystem::path dir, MediaInspector& inspector);

  const std::vector<LibraryTemplate>& List() const { return templates_; }
  std::optional<LibraryTemplate> Find(const std::string& id) const;
  // The template's poster frame as PNG bytes (made once, then kept); empty for an unknown id.
  std::string Poster(const std::string& id);

 private:
  MediaInspector& inspector_;
  std::vector<LibraryTemplate> templates_;
  std::mutex postersMutex_;
  std::map<std::string, std::string> posters_;
};

// True for a template id: 1 to 64 letters, digits, '.', '-' and '_', not starting with '.'.
bool IsTemplateId(const std::string& text);

}  // namespace facereel::service
