#pragma once
// Places clock-stamped frames and samples on a file's time lines. The first video frame's stamp is
// time zero. Frames land on the nearest slot of 1 / frameRate; pts strictly increase, so a frame whose
// slot is taken moves to the next slot when that is at most one slot late, and is dropped otherwise
// (a clock faster than the frame rate then drops frames instead of stretching the video).
#include <cstdint>
#include <optional>

#include "engine/core/frame_rate.h"

namespace facereel {

class RecordingTimeline {
 public:
  // Requires a frame rate of at least one frame per second and sampleRate >= 0.
  RecordingTimeline(engine::FrameRate frameRate, int sampleRate)
      : frameRate_(frameRate), sampleRate_(sampleRate) {}

  bool hasOrigin() const { return hasOrigin_; }
  // Fixes time zero when no frame has done so (a recording without frames).
  void SetOrigin(int64_t timestampNs);

  // The pts (in frames) for a frame stamped timestampNs, or nothing when the frame is to be dropped.
  // The first call fixes time zero.
  std::optional<int64_t> VideoPts(int64_t timestampNs);

  // Signed number of sample frames from time zero to timestampNs, rounded. Requires hasOrigin().
  int64_t SampleOffset(int64_t timestampNs) const;

 private:
  engine::FrameRate frameRate_;
  int sampleRate_;
  bool hasOrigin_ = false;
  int64_t originNs_ = 0;
  int64_t lastPts_ = -1;
};

}  // namespace facereel
