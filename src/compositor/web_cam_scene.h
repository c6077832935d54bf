#pragma once
// The live scene "WebCamTextureVizorel": the compositor's objects fed by the engine's camera, the
// live-mode recording controller with its microphone source, and the record button with its two
// images. Scene fields: "ReplayCamVideo.recordMicrophone" (default true).
#include <nlohmann/json.hpp>

#include "engine/scene/world.h"

namespace facereel {

void BuildWebCamScene(engine::World& world, const nlohmann::json& settings);

}  // namespace facereel
