#pragma once
// What the camera and audio inputs need of a recorder: a frame to draw into, and commits of frames
// and samples stamped by a clock.
#include <cstdint>
#include <span>

#include "recording/mp4_output/recorder_frame.h"

namespace facereel {

class IMediaRecorder {
 public:
  virtual ~IMediaRecorder() = default;
  virtual RecorderFramePtr AcquireFrame() = 0;
  virtual void CommitFrame(RecorderFramePtr frame, int64_t timestampNs) = 0;
  virtual void CommitSamples(std::span<const float> interleaved, int64_t timestampNs) = 0;
};

}  // namespace facereel
