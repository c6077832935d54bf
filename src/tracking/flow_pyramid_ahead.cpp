/*
 * One worker thread and the frame loop share a single build slot guarded by mutex_. Start fills
 * the slot and sets pending_, Work builds with the mutex released and then clears pending_, and
 * Take or DropUnless empties the slot. One condition variable carries the signals in both
 * directions, so each wait rechecks its own condition.
 */
#include "tracking/flow_pyramid_ahead.h"

#include <pthread.h>

#include <utility>

namespace facereel {

FlowPyramidAhead::FlowPyramidAhead() : thread_([this] { Work(); }) {}

FlowPyramidAhead::~FlowPyramidAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // A build already running is finished first, because Work looks at stopping_ only between
  // builds.
  thread_.join();
}

void FlowPyramidAhead::Start(long long index, cv::Mat img, std::shared_ptr<FlowPyramid> into) {
  std::unique_lock lock(mutex_);
  // The worker writes through a plain reference to *pyramid_ while unlocked, so the slot must not
  // be replaced before it finishes.
  changed_.wait(lock, [&] { return !pending_; });
  index_ = index;
  img_ = std::move(img);
  pyramid_ = std::move(into);
  floatMode_ = engine::CurrentFloatMode();
  pending_ = held_ = true;
  built_ = false;
  lock.unlock();
  changed_.notify_all();
}

std::shared_ptr<const FlowPyramid> FlowPyramidAhead::Take(long long index, const cv::Mat& img) {
  std::unique_lock lock(mutex_);
  if (!held_) return nullptr;
  changed_.wait(lock, [&] { return !pending_; });
  // Compares the pixel address, not the pixels: an equal copy of the frame held elsewhere does not
  // match.
  const bool same = built_ && index == index_ && img.data == img_.data && img.size() == img_.size() &&
                    img.type() == img_.type();
  std::shared_ptr<FlowPyramid> pyramid = std::exchange(pyramid_, nullptr);
  img_ = cv::Mat();
  held_ = false;
  return same ? std::move(pyramid) : nullptr;
}

void FlowPyramidAhead::DropUnless(long long index) {
  std::unique_lock lock(mutex_);
  if (!held_ || index_ == index) return;
  changed_.wait(lock, [&] { return !pending_; });
  pyramid_ = nullptr;
  img_ = cv::Mat();
  held_ = false;
}

void FlowPyramidAhead::Work() {
  pthread_setname_np(pthread_self(), "facereel-flow");
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || pending_; });
    if (stopping_) return;
    const cv::Mat img = img_;
    FlowPyramid& pyramid = *pyramid_;
    engine::AdoptFloatMode(floatMode_);
    lock.unlock();
    bool built = true;
    try {
      pyramid.Build(img);
    } catch (...) {
      built = false;  // the frame loop builds it itself, and meets the problem there
    }
    lock.lock();
    built_ = built;
    pending_ = false;
    changed_.notify_all();
  }
}

}  // namespace facereel
