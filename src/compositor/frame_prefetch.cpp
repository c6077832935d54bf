#include "compositor/frame_prefetch.h"

#include <pthread.h>
#include <xmmintrin.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <utility>

namespace facereel {

void ToPipelineFrame(cv::Mat& decoded, cv::Size frameSize, cv::Mat& rgb) {
  if (decoded.size() != frameSize) cv::resize(decoded, decoded, frameSize, 0, 0, cv::INTER_AREA);
  cv::cvtColor(decoded, rgb, cv::COLOR_BGR2RGB);
}

struct FramePrefetch::Worker {
  Detect detect;
  cv::VideoCapture capture;
  long long position = 0;  // the frame the decoder gives next
  long long next = 0;      // the frame this worker makes next
  long long epoch = -1;
  bool ended = false;  // no further frame of this epoch can be made
  PrefetchedFrame frame;
  cv::Mat decoded, gray;
};

FramePrefetch::FramePrefetch(std::string path, cv::Size frameSize, MakeDetect makeDetect,
                             bool useDlibFaceDetecter, int workers, int depth)
    : path_(std::move(path)),
      frameSize_(frameSize),
      makeDetect_(std::move(makeDetect)),
      workers_(std::max(workers, 1)),
      ring_(static_cast<size_t>(std::max(depth, workers_))),
      states_(ring_.size(), SlotState::Empty),
      useDlib_(useDlibFaceDetecter),
      floatMode_(_mm_getcsr()) {
  threads_.reserve(static_cast<size_t>(workers_));
  for (int k = 0; k < workers_; ++k) threads_.emplace_back([this, k] { Work(k); });
}

FramePrefetch::~FramePrefetch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& thread : threads_) thread.join();
}

bool FramePrefetch::Take(long long index, bool useDlibFaceDetecter, PrefetchedFrame& frame) {
  std::unique_lock lock(mutex_);
  useDlib_ = useDlibFaceDetecter;
  floatMode_ = _mm_getcsr();
  if (index != next_) {
    // The playing position moved (a seek or a restart): what was decoded ahead is of no use.
    ++epoch_;
    next_ = index;
    std::fill(states_.begin(), states_.end(), SlotState::Empty);
    changed_.notify_all();
  }
  const size_t slot = SlotOf(next_);
  changed_.wait(lock, [&] { return states_[slot] != SlotState::Empty; });
  if (states_[slot] == SlotState::Missing) return false;
  std::swap(frame, ring_[slot]);
  states_[slot] = SlotState::Empty;
  ++next_;
  changed_.notify_all();
  return true;
}

void FramePrefetch::Work(int number) {
  pthread_setname_np(pthread_self(), "facereel-ahead");
  Worker w;
  try {
    w.detect = makeDetect_();
  } catch (...) {
    // Without detectors this worker makes no frames; the compositor then reads and detects them itself.
  }
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] {
      return stopping_ || w.epoch != epoch_ ||
             (!w.ended && w.next < next_ + static_cast<long long>(ring_.size()));
    });
    if (stopping_) return;
    if (w.epoch != epoch_) {
      // This worker's first frame at or after the new position.
      w.epoch = epoch_;
      w.next = next_ + ((number - next_ % workers_) % workers_ + workers_) % workers_;
      w.ended = false;
      continue;
    }
    if (!Produce(w, lock)) {
      states_[SlotOf(w.next)] = SlotState::Missing;
      w.ended = true;
    }
    changed_.notify_all();
  }
}

// Makes frame w.next with the lock released; back under the lock, files it unless a restart came
// meanwhile. Returns false when the frame cannot be made.
bool FramePrefetch::Produce(Worker& w, std::unique_lock<std::mutex>& lock) {
  const long long index = w.next, epoch = w.epoch;
  w.frame.index = index;
  w.frame.useDlibFaceDetecter = useDlib_;
  // Detection done here must give what the consumer's own thread would: libraries switch
  // flush-to-zero per thread.
  if (_mm_getcsr() != floatMode_) _mm_setcsr(floatMode_);
  lock.unlock();
  bool made = static_cast<bool>(w.detect);
  if (made && (index < w.position || !w.capture.isOpened())) {
    // Reopening and skipping forward is exact where seeking by time is not.
    made = w.capture.open(path_, cv::CAP_FFMPEG);
    w.position = 0;
  }
  made = made && Decode(w, index);
  if (made) {
    try {
      w.frame.faces = w.detect(w.frame.rgb, w.frame.useDlibFaceDetecter, w.gray);
    } catch (...) {
      // The compositor's own detection of this frame then reports the problem.
      made = false;
    }
  }
  lock.lock();
  if (epoch != epoch_) return true;  // stale; the wait above sees the new epoch
  if (!made) return false;
  const size_t slot = SlotOf(index);
  std::swap(ring_[slot], w.frame);
  states_[slot] = SlotState::Ready;
  w.next += workers_;
  return true;
}

bool FramePrefetch::Decode(Worker& w, long long index) {
  // Frames of the other workers are decoded but not converted.
  for (; w.position < index; ++w.position)
    if (!w.capture.grab()) return false;
  if (!w.capture.grab()) return false;
  ++w.position;
  if (!w.capture.retrieve(w.decoded, 0) || w.decoded.empty()) return false;
  w.frame.decodedSize = w.decoded.size();
  ToPipelineFrame(w.decoded, frameSize_, w.frame.rgb);
  return true;
}

}  // namespace facereel
