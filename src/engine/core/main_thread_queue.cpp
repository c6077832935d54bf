/*
 * Gathers work under a lock and runs it in batches on whichever thread calls Drain.
 */
#include "engine/core/main_thread_queue.h"

#include "engine/core/log.h"
#include "engine/core/session_events.h"

namespace facereel::engine {

void MainThreadQueue::Post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(work));
}

void MainThreadQueue::Drain() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(mutex_);
    // Taking the batch out lets it run unlocked, so work may itself call Post without deadlock;
    // the new item lands in the emptied list.
    work.swap(pending_);
  }
  for (auto& w : work) {
    try {
      w();
    } catch (const std::exception& e) {
      // Posted work fails alone, as a callback would; the frame goes on.
      Log::Error(e.what());
      ReportSessionEvent(SessionEventKind::CallbackFailed, e.what());
    }
  }
}

bool MainThreadQueue::empty() const {
  std::lock_guard lock(mutex_);
  return pending_.empty();
}

}  // namespace facereel::engine
