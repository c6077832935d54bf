#pragma once
// Work posted from other threads (the recorder's completion, loaders) runs on the main thread at the
// start of the next frame.
#include <functional>
#include <mutex>
#include <vector>

namespace facereel::engine {

class MainThreadQueue {
 public:
  void Post(std::function<void()> work);
  // Runs everything posted so far, in order. Work posted while draining waits for the next call.
  void Drain();
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> pending_;
};

}  // namespace facereel::engine
