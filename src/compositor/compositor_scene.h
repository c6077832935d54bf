#pragma once
// The scenes of the application as C++ definitions. The compositor scene holds the frame quad with
// the compositor and the mask overlay, the main camera, the session state, the recording controller,
// the indicators, the option toggles and the audio source. Scene-editable fields come from the
// engine's settings (see README: "Settings file").
#include <nlohmann/json.hpp>

#include "engine/scene/engine.h"

namespace facereel {

inline constexpr const char* kCompositorScene = "VideoCaptureVizorel";
inline constexpr const char* kMenuScene = "Vizorel";
inline constexpr const char* kLiveScene = "WebCamTextureVizorel";

class VideoCaptureVizorel;

// The objects the compositor and live scenes share: session state, main camera, audio source, mask
// template, the frame quad with the compositor and overlay, indicators and option toggles.
VideoCaptureVizorel& BuildCompositorObjects(engine::World& world, const nlohmann::json& settings);

// Registers "VideoCaptureVizorel", "Vizorel", "ShowLicense", the live scene and the still-image scene
// of another package (empty here).
void RegisterScenes(engine::Engine& engine);

}  // namespace facereel
