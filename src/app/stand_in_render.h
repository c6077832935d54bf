#pragma once
// The worker's test mode: a render that takes a set time and renders nothing, so that a test can run
// a hundred workers against a real queue on one machine. It reports progress as a render does, stops
// when told, and writes a small file where the render's result goes.
#include <chrono>

#include "service/render_workers.h"

namespace facereel {

service::RenderRunner StandInRender(std::chrono::milliseconds length);

}  // namespace facereel
