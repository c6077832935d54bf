#pragma once
// The compositing looks the commands offer. "natural" (the commands' default) finds faces with
// BlazeFace, matches the mask's skin to each face, fades its edge out to nothing, keeps lost faces in
// place while they fade and ends faces at scene cuts; "plain" is the compositor's own defaults,
// the look the scene fields give when nothing is set.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace facereel {

inline constexpr const char* kDefaultLook = "natural";

// The compositor fields that make up `look`, or nullopt for an unknown name ("plain" has none).
std::optional<nlohmann::json> LookSettings(const std::string& look);

// Adds the look's fields to settings["VideoCaptureVizorel"], keeping every field already set there.
// Returns a one-line problem for an unknown look.
std::optional<std::string> ApplyLook(const std::string& look, nlohmann::json& settings);

}  // namespace facereel
