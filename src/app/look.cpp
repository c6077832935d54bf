#include "app/look.h"

namespace facereel {

std::optional<nlohmann::json> LookSettings(const std::string& look) {
  if (look == "plain") return nlohmann::json::object();
  // Faces are found by BlazeFace, which sees small and stretched faces that the cascade misses and
  // does not take wallpaper for a face; with useBlazeFaceDetector set off, the cascade's new faces are
  // confirmed by BlazeFace instead. Small faces are looked for in BlazeFace's corner squares, one every
  // 12th frame: a new face in a corner is found within two seconds, for under half a millisecond of CPU
  // a frame (a square costs some 3.5 ms). BlazeFace searches the whole frame every 6th frame while the
  // faces it has are shown and well inside the frame, their fits giving their boxes between: a new face
  // waits at most 5 frames, and on the quality clips every figure stays the same.
  // The photo's own eyes and mouth are drawn: through see-through ones the template's eyes, glasses
  // and teeth show inside the mask, doubled where the fit is a little off, and the person reads as the
  // template's (likeness on the quality clips 0.57 -> 0.69 on the pair, the classical swap's 0.76).
  // Each mask carries the picture's grain; a face found after a shot's first frames fades in over four
  // frames; landmarks are fitted again in the box dlib's detector would give the first fit.
  if (look == "natural")
    return nlohmann::json{{"maskFeather", 0.06},
                          {"colorTransfer", true},
                          {"holdLostFaces", true},
                          {"sceneCutThreshold", 0.1},
                          {"maxMaskGrowth", 1.6},
                          {"antialiasMaskEdges", true},
                          {"skinColorMatching", true},
                          {"boundaryBlend", true},
                          {"matchMaskSharpness", true},
                          {"useBlazeFaceDetector", true},
                          {"checkFacePlausibility", true},
                          {"followFacesAtTheEdge", true},
                          {"smallFaceSearchInterval", 12},
                          {"blazeFaceSearchInterval", 6},
                          {"makeBothEyesTransparent", false},
                          {"makeMouthTransparent", false},
                          {"matchGrain", true},
                          {"fadeInFrames", 4},
                          {"refitLandmarks", true}};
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
