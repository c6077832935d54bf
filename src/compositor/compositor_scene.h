#pragma once
// The scenes of the application as C++ definitions. The compositor scene holds the frame quad with
// the compositor and the mask overlay, the main camera, the session state, the recording controller,
// the indicators, the option toggles and the audio source. Scene-editable fields come from the
// engine's settings (see README: "Settings file").
#include "engine/engine.h"

namespace facereel {

inline constexpr const char* kCompositorScene = "VideoCaptureVizorel";
inline constexpr const char* kMenuScene = "Vizorel";

// Registers "VideoCaptureVizorel", "Vizorel" and the two scenes of other packages (empty here).
void RegisterScenes(engine::Engine& engine);

}  // namespace facereel
