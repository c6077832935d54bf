#pragma once
// The bounded queue between the threads that commit frames and samples and the encoding thread.
// Commits keep their order. Slots are reused: the sample vectors keep their capacity as they travel
// between the slots and the consumer, so steady use allocates nothing.
#include "recording/mp4_output/recorder_frame.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace facereel {

struct RecorderJob {
  RecorderFramePtr frame;      // set for a video job
  std::vector<float> samples;  // the samples of an audio job
  int64_t timestampNs = 0;
};

class RecorderQueue {
 public:
  // At most maxFrames video jobs and maxJobs jobs in all wait at once. Requires 1 <= maxFrames <= maxJobs.
  RecorderQueue(size_t maxFrames, size_t maxJobs);

  // Both wait while the queue has no room for the job. Require the queue open (std::logic_error).
  void PushFrame(RecorderFramePtr frame, int64_t timestampNs);
  void PushSamples(std::span<const float> samples, int64_t timestampNs);

  // Waits for the oldest job and swaps it into `job`, whose frame must be empty; the vector that
  // `job` held goes back to the queue for reuse. Returns false once the queue is closed and empty.
  bool Pop(RecorderJob& job);

  // No more pushes; Pop drains what is queued and then returns false.
  void Close();

 private:
  RecorderJob& WaitForSlot(std::unique_lock<std::mutex>& lock, bool isFrame);
  void Publish(std::unique_lock<std::mutex>& lock, bool isFrame);

  std::mutex mutex_;
  std::condition_variable jobReady_;
  std::condition_variable roomFreed_;
  std::vector<RecorderJob> ring_;
  size_t maxFrames_;
  size_t head_ = 0;
  size_t count_ = 0;
  size_t frames_ = 0;
  bool closed_ = false;
};

}  // namespace facereel
