#include "app/face_options.h"

#include <filesystem>
#include <fstream>
#include <limits>

#include "compositor/face_choice.h"
#include "compositor/people_register.h"

namespace facereel {

namespace fs = std::filesystem;

void AddFaceOptions(CLI::App& command, FaceOptions& options) {
  command
      .add_option("--faces", options.faces, "the template's faces to replace: all, or numbers such as 1,3")
      ->capture_default_str();
  command
      .add_option("--face-order", options.order,
                  std::string("how faces are numbered where they first appear: ") + kFaceOrderNames)
      ->capture_default_str();
  command.add_option("--map", options.maps,
                     "a photo for one face: N=photo.jpg or N=photo.jpg:photoFace (repeatable)");
}

namespace {

// One --map entry, checked, with its photo's absolute path; nothing with `problem` said.
std::optional<MappedPhoto> CheckedMappedPhoto(const std::string& entry, std::string& problem) {
  std::optional<MappedPhoto> m = ParseMappedPhoto(entry, problem);
  if (!m) {
    problem = "--map: " + problem;
    return std::nullopt;
  }
  std::error_code ec;
  if (!fs::is_regular_file(m->path, ec) || !std::ifstream(m->path)) {
    problem = "--map: the photo '" + m->path + "' is not a readable file";
    return std::nullopt;
  }
  if (m->path.find(';') != std::string::npos) {
    problem = "--map: the photo's path must not contain ';': " + m->path;
    return std::nullopt;
  }
  m->path = fs::absolute(m->path).string();
  return m;
}

// The faces replaced when the session has no photo of its own: the people mapped that are chosen.
std::string MappedFacesChosen(const std::vector<MappedPhoto>& mapped, const FaceChoice& chosen) {
  std::string faces;
  for (const MappedPhoto& m : mapped)
    if (chosen.Replaces(m.person)) faces += (faces.empty() ? "" : ",") + std::to_string(m.person);
  // None of the people mapped is chosen: a number no face has.
  if (faces.empty()) faces = std::to_string(std::numeric_limits<int>::max());
  return faces;
}

}  // namespace

std::optional<std::string> ApplyFaceOptions(const FaceOptions& options, std::string& photo,
                                            std::optional<int>& photoFace, nlohmann::json& settings) {
  if (!ParseFaceOrder(options.order))
    return "--face-order takes " + std::string(kFaceOrderNames) + " (got '" + options.order + "')";
  std::string faceMap, problem;
  std::vector<MappedPhoto> mapped;
  for (const std::string& entry : options.maps) {
    std::optional<MappedPhoto> m = CheckedMappedPhoto(entry, problem);
    if (!m) return problem;
    faceMap += (faceMap.empty() ? "" : ";") + std::to_string(m->person) + "=" + m->path + ":" +
               std::to_string(m->photoFace);
    mapped.push_back(*m);
  }
  std::string faces = options.faces;
  const std::optional<FaceChoice> chosen = ParseFaceChoice(faces, "", problem);
  if (!chosen) return "--faces: " + problem;
  if (photo.empty() && !mapped.empty()) {
    // Without a photo of the session's own, the people not mapped stay as they are.
    photo = mapped.front().path;
    photoFace = mapped.front().photoFace;
    faces = MappedFacesChosen(mapped, *chosen);
  }
  if (!ParseFaceChoice(faces, faceMap, problem)) return (options.maps.empty() ? "--faces: " : "") + problem;
  auto& fields = settings["VideoCaptureVizorel"];
  fields["faces"] = faces;
  fields["faceOrder"] = options.order;
  if (!faceMap.empty()) fields["faceMap"] = faceMap;
  return std::nullopt;
}

}  // namespace facereel
