#pragma once
// Stamps frames and samples with the engine clock, so an offline (fixed-step) render is stamped
// exactly as a real-time one would be.
#include "engine/core/clock.h"
#include "recording/mp4_output/recording_clock.h"

namespace facereel {

class RealtimeClock final : public IClock {
 public:
  // Requires: `clock` outlives this object.
  explicit RealtimeClock(const engine::Clock& clock) : clock_(clock) {}
  int64_t Timestamp() override;

 private:
  const engine::Clock& clock_;
};

}  // namespace facereel
