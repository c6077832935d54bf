#pragma once
// The studio's additions to the scenes it shows. Every scene gets the keys, the frame-rate overlay
// and a status line; the compositor gets its controls: play, back, mask removal and the next mask,
// the record button, the mask choice, the display options, and the loading and saving indicators.
// All are drawn in the GUI pass, so recordings never contain them.
#include <string>

#include "app/studio.h"
#include "engine/scene/world.h"

namespace facereel {

void DecorateScene(const std::string& scene, engine::World& world, Studio& studio);

// Switches to the next mask record (after the last, the first) and builds it at once.
void NextMask(engine::World& world);

}  // namespace facereel
