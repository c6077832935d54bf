/*
 * Scales the clock's time by 1e9 and rounds: 1.5 gives 1500000000.
 */
#include "recording/mp4_output/realtime_clock.h"

#include <cmath>

namespace facereel {

int64_t RealtimeClock::Timestamp() {
  return std::llround(clock_.time() * 1e9);
}

}  // namespace facereel
