#pragma once
// The launcher menu scene "Vizorel" and the licence screen "ShowLicense", laid out for the screen
// size at the time they are built.
#include "engine/scene/world.h"

namespace facereel {

inline constexpr const char* kLicenseScene = "ShowLicense";

void BuildMenuScene(engine::World& world);
void BuildLicenseScene(engine::World& world);

}  // namespace facereel
