#include "engine/core/clock.h"

#include <thread>

namespace facereel::engine {

Clock::Clock(ClockMode mode, double fps) : mode_(mode), fps_(fps) {}

void Clock::Tick() {
  ++frame_;
  const double previous = time_;
  if (mode_ == ClockMode::FixedStep) {
    // Computed from the frame number, not accumulated, so long renders do not drift.
    time_ = static_cast<double>(frame_) / fps_;
    deltaTime_ = frame_ == 0 ? 0.0 : 1.0 / fps_;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / fps_));
  if (frame_ == 0) {
    start_ = due_ = now;
  } else {
    due_ += period;
    // A frame that ran late does not make the next ones rush to catch up: the schedule restarts
    // from now, so a slow moment costs frames, not a burst of short ones.
    if (now > due_ + period) due_ = now;
  }
  std::this_thread::sleep_until(due_);
  time_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  deltaTime_ = frame_ == 0 ? 0.0 : time_ - previous;
}

}  // namespace facereel::engine
