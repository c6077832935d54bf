#pragma once
// The time source that stamps the frames and samples handed to a recorder.
#include <cstdint>

namespace facereel {

class IClock {
 public:
  virtual ~IClock() = default;
  // Nanoseconds on a clock that never runs backwards; only differences between stamps matter.
  virtual int64_t Timestamp() = 0;
};

}  // namespace facereel
