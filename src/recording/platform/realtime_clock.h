#pragma once
// Stamps frames and samples with the engine clock, so an offline (fixed-step) render is stamped
// exactly as a real-time one would be.
#include "recording/platform/recording_clock.h"

namespace facereel {

class RealtimeClock final : public IClock {
 public:
  int64_t Timestamp() override;
};

}  // namespace facereel
