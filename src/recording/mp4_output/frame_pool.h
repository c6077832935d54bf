#pragma once
// Frame buffers of one size, recycled so that a steady stream of frames allocates nothing.
// Thread-safe.
#include "recording/mp4_output/recorder_frame.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace facereel {

class FramePool {
 public:
  // Keeps at most `keep` idle buffers of width x height.
  FramePool(int width, int height, size_t keep) : width_(width), height_(height), keep_(keep) {
    idle_.reserve(keep);
  }

  // An idle buffer, or a new one when none is idle.
  RecorderFramePtr Take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        RecorderFramePtr frame = std::move(idle_.back());
        idle_.pop_back();
        return frame;
      }
    }
    return std::make_unique<RecorderFrame>(width_, height_);
  }

  // Takes the buffer back (frees it when enough are idle).
  void Give(RecorderFramePtr frame) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < keep_) idle_.push_back(std::move(frame));
  }

 private:
  int width_;
  int height_;
  size_t keep_;
  std::mutex mutex_;
  std::vector<RecorderFramePtr> idle_;
};

}  // namespace facereel
