#include "app/look.h"

namespace facereel {

std::optional<nlohmann::json> LookSettings(const std::string& look) {
  if (look == "plain") return nlohmann::json::object();
  // The HOG second opinion stays a setting of its own: it cannot see faces under its 80-pixel window,
  // so on small-face templates (the demo's) it refused every face.
  if (look == "natural")
    return nlohmann::json{{"maskFeather", 0.06},      {"colorTransfer", true}, {"holdLostFaces", true},
                          {"sceneCutThreshold", 0.1}, {"maxMaskGrowth", 1.6},  {"antialiasMaskEdges", true},
                          {"skinColorMatching", true}};
  return std::nullopt;
}

std::optional<std::string> ApplyLook(const std::string& look, nlohmann::json& settings) {
  const auto fields = LookSettings(look);
  if (!fields) return "--look takes natural or plain, got '" + look + "'";
  auto& compositor = settings["VideoCaptureVizorel"];
  if (!compositor.is_object()) compositor = nlohmann::json::object();
  for (const auto& [key, value] : fields->items())
    if (!compositor.contains(key)) compositor[key] = value;
  return std::nullopt;
}

}  // namespace facereel
