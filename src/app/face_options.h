#pragma once
// The options that choose the template's faces: --faces, --face-order and --map, shared by render,
// preview, still, faces and the studio. They become the compositor's fields faces, faceOrder and
// faceMap.
//
//   FaceOptions faces;  AddFaceOptions(command, faces);
//   ... after parsing:
//   if (auto problem = ApplyFaceOptions(faces, photo, photoFace, settings)) fail(*problem);
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace facereel {

struct FaceOptions {
  std::string faces = "all";
  std::string order = "left-right";
  std::vector<std::string> maps;  // "N=photo[:photoFace]"
};

void AddFaceOptions(CLI::App& command, FaceOptions& options);

// Checks the options (each mapped photo a readable file) and sets the compositor's fields in
// settings. A session without a photo of its own (`photo` empty) takes the first mapped photo as
// its photo and replaces only the people mapped; the problem in one line.
std::optional<std::string> ApplyFaceOptions(const FaceOptions& options, std::string& photo,
                                            std::optional<int>& photoFace, nlohmann::json& settings);

}  // namespace facereel
