/*
 * Converts the engine clock's seconds into whole nanoseconds, rounding to nearest.
 */
#include "recording/platform/realtime_clock.h"

#include <cmath>

#include "engine/engine.h"

namespace facereel {

int64_t RealtimeClock::Timestamp() {
  return std::llround(engine::Engine::Current().clock().time() * 1e9);
}

}  // namespace facereel
