#include "compositor/frame_prefetch.h"

#include <opencv2/imgproc.hpp>
#include <utility>

namespace facereel {

FramePrefetch::FramePrefetch(std::string path, cv::Size frameSize, Detect detect, bool useDlibFaceDetecter,
                             int depth)
    : path_(std::move(path)),
      frameSize_(frameSize),
      detect_(std::move(detect)),
      depth_(static_cast<size_t>(std::max(depth, 1))),
      useDlib_(useDlibFaceDetecter),
      worker_([this] { Work(); }) {}

FramePrefetch::~FramePrefetch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

bool FramePrefetch::Take(long long index, bool useDlibFaceDetecter, PrefetchedFrame& frame) {
  std::unique_lock lock(mutex_);
  useDlib_ = useDlibFaceDetecter;
  if (index != next_) {
    // The playing position moved (a seek or a restart): what was decoded ahead is of no use.
    for (auto& stale : ready_) spare_.push_back(std::move(stale));
    ready_.clear();
    next_ = index;
    restartAt_ = index;
    ended_ = false;
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return restartAt_ < 0 && (!ready_.empty() || ended_); });
  if (ready_.empty()) return false;
  std::swap(frame, ready_.front());
  spare_.push_back(std::move(ready_.front()));
  ready_.pop_front();
  ++next_;
  changed_.notify_all();
  return true;
}

void FramePrefetch::Work() {
  cv::VideoCapture capture;
  cv::Mat decoded, gray;
  long long decodeIndex = 0;
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock,
                  [this] { return stopping_ || restartAt_ >= 0 || (!ended_ && ready_.size() < depth_); });
    if (stopping_) return;
    if (restartAt_ >= 0) {
      const long long at = restartAt_;
      lock.unlock();
      const bool opened = Restart(capture, at);
      lock.lock();
      if (restartAt_ != at) continue;  // asked for another place meanwhile
      restartAt_ = -1;
      decodeIndex = at;
      ended_ = !opened;
      changed_.notify_all();
      continue;
    }
    PrefetchedFrame slot;
    if (!spare_.empty()) {
      slot = std::move(spare_.back());
      spare_.pop_back();
    }
    slot.index = decodeIndex;
    slot.useDlibFaceDetecter = useDlib_;
    lock.unlock();
    bool ok = Decode(capture, slot, decoded);
    if (ok) {
      try {
        slot.faces = detect_(slot.rgb, slot.useDlibFaceDetecter, gray);
      } catch (...) {
        // The compositor's own detection of this frame then reports the problem.
        ok = false;
      }
    }
    lock.lock();
    if (restartAt_ >= 0) {
      spare_.push_back(std::move(slot));
      continue;
    }
    if (ok) {
      ready_.push_back(std::move(slot));
      ++decodeIndex;
    } else {
      spare_.push_back(std::move(slot));
      ended_ = true;
    }
    changed_.notify_all();
  }
}

bool FramePrefetch::Restart(cv::VideoCapture& capture, long long index) {
  // Reopening and skipping is exact where seeking by time is not.
  if (!capture.open(path_, cv::CAP_FFMPEG)) return false;
  for (long long i = 0; i < index; ++i)
    if (!capture.grab()) return false;
  return true;
}

bool FramePrefetch::Decode(cv::VideoCapture& capture, PrefetchedFrame& frame, cv::Mat& decoded) {
  if (!capture.isOpened() || !capture.grab()) return false;
  if (!capture.retrieve(decoded, 0) || decoded.empty()) return false;
  // The same conversion as the compositor's own frame read.
  frame.decodedSize = decoded.size();
  if (decoded.size() != frameSize_) cv::resize(decoded, decoded, frameSize_, 0, 0, cv::INTER_AREA);
  cv::cvtColor(decoded, frame.rgb, cv::COLOR_BGR2RGB);
  return true;
}

}  // namespace facereel
