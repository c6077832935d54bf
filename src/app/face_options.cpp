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

std::optional<std::string> ApplyFaceOptions(const FaceOptions& options, std::string& photo,
                                            std::optional<int>& photoFace, nlohmann::json& settings) {
  if (!ParseFaceOrder(options.order))
    return "--face-order takes " + std::string(kFaceOrderNames) + " (got '" + options.order + "')";
  std::string faceMap, problem;
  std::vector<MappedPhoto> mapped;
  for (const std::string& entry : options.maps) {
    std::optional<MappedPhoto> m = ParseMappedPhoto(entry, problem);
    if (!m) return "--map: " + problem;
    std::error_code ec;
    if (!fs::is_regular_file(m->path, ec) || !std::ifstream(m->path))
      return "--map: the photo '" + m->path + "' is not a readable file";
    if (m->path.find(';') != std::string::npos)
      return "--map: the photo's path must not contain ';': " + m->path;
    m->path = fs::absolute(m->path).string();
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
    faces.clear();
    for (const MappedPhoto& m : mapped)
      if (chosen->Replaces(m.person)) faces += (faces.empty() ? "" : ",") + std::to_string(m.person);
    // None of the people mapped is chosen: a number no face has.
    if (faces.empty()) faces = std::to_string(std::numeric_limits<int>::max());
  }
  if (!ParseFaceChoice(faces, faceMap, problem)) return (options.maps.empty() ? "--faces: " : "") + problem;
  auto& fields = settings["VideoCaptureVizorel"];
  fields["faces"] = faces;
  fields["faceOrder"] = options.order;
  if (!faceMap.empty()) fields["faceMap"] = faceMap;
  return std::nullopt;
}

}  // namespace facereel
