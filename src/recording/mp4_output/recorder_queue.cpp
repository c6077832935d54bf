/*
 * Hands frames and samples from pushing threads to a popping one through a fixed ring of jobs. A
 * push waits while the ring is full, and a frame also while maxFrames_ frames are queued; Pop
 * waits while it is empty. After Close, pushes throw, but Pop still returns the queued jobs before
 * it reports false.
 */
#include "recording/mp4_output/recorder_queue.h"

#include <stdexcept>
#include <utility>

namespace facereel {

RecorderQueue::RecorderQueue(size_t maxFrames, size_t maxJobs) : ring_(maxJobs), maxFrames_(maxFrames) {}

RecorderJob& RecorderQueue::WaitForSlot(std::unique_lock<std::mutex>& lock, bool isFrame) {
  roomFreed_.wait(lock,
                  [&] { return closed_ || (count_ < ring_.size() && (!isFrame || frames_ < maxFrames_)); });
  if (closed_) throw std::logic_error("the recorder is disposed");
  // The first free slot follows the queued ones, wrapping round: with head_ 3, count_ 2 and 4
  // slots it is slot 1.
  return ring_[(head_ + count_) % ring_.size()];
}

void RecorderQueue::Publish(std::unique_lock<std::mutex>& lock, bool isFrame) {
  ++count_;
  if (isFrame) ++frames_;
  lock.unlock();
  jobReady_.notify_one();
}

void RecorderQueue::PushFrame(RecorderFramePtr frame, int64_t timestampNs) {
  std::unique_lock lock(mutex_);
  RecorderJob& slot = WaitForSlot(lock, true);
  slot.frame = std::move(frame);
  slot.timestampNs = timestampNs;
  Publish(lock, true);
}

void RecorderQueue::PushSamples(std::span<const float> samples, int64_t timestampNs) {
  std::unique_lock lock(mutex_);
  RecorderJob& slot = WaitForSlot(lock, false);
  slot.samples.assign(samples.begin(), samples.end());
  slot.timestampNs = timestampNs;
  Publish(lock, false);
}

bool RecorderQueue::Pop(RecorderJob& job) {
  std::unique_lock lock(mutex_);
  jobReady_.wait(lock, [&] { return closed_ || count_ > 0; });
  if (count_ == 0) return false;
  RecorderJob& slot = ring_[head_];
  const bool isFrame = slot.frame != nullptr;
  // Swapping leaves the job's old buffers in the slot for reuse. job.frame must be null on entry,
  // or a later samples job in this slot would pass for a frame.
  std::swap(slot.frame, job.frame);
  std::swap(slot.samples, job.samples);
  job.timestampNs = slot.timestampNs;
  head_ = (head_ + 1) % ring_.size();
  --count_;
  if (isFrame) --frames_;
  lock.unlock();
  // Wakes all, because a lone wake-up could reach a frame still over its limit while samples could
  // go in.
  roomFreed_.notify_all();
  return true;
}

void RecorderQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  jobReady_.notify_all();
  roomFreed_.notify_all();
}

}  // namespace facereel
