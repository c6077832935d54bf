/*
 * Numbers frames and derives each frame's time: fixed step divides the frame number by the rate,
 * while real time sleeps until the frame is due and then measures the time since frame 0.
 */
#include "engine/clock.h"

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
  if (frame_ == 0) start_ = std::chrono::steady_clock::now();
  // Deadlines count from start_, set at frame 0: at 30 fps, frame 60 is due 2 s after it.
  const auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(frame_ / fps_));
  std::this_thread::sleep_until(due);
  time_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  deltaTime_ = frame_ == 0 ? 0.0 : time_ - previous;
}

}  // namespace facereel::engine
