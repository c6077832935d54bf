#pragma once
// The one clock every wait, the recorder and the audio read. Fixed step advances exactly 1/fps per
// frame and runs as fast as the machine allows (offline rendering, deterministic); real time sleeps
// so frames come at the target rate (a frame that runs late moves the schedule rather than making the
// next frames rush) and reports wall-clock time.
#include <chrono>
#include <cstdint>

namespace facereel::engine {

enum class ClockMode { FixedStep, RealTime };

class Clock {
 public:
  explicit Clock(ClockMode mode = ClockMode::FixedStep, double fps = 30.0);

  // Advances to the next frame (the first call starts frame 0 at time 0).
  void Tick();

  ClockMode mode() const { return mode_; }
  double fps() const { return fps_; }
  double time() const { return time_; }
  double deltaTime() const { return deltaTime_; }
  long long frameCount() const { return frame_; }

 private:
  ClockMode mode_;
  double fps_;
  long long frame_ = -1;
  double time_ = 0;
  double deltaTime_ = 0;
  std::chrono::steady_clock::time_point start_, due_;
};

}  // namespace facereel::engine
