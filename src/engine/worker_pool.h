#pragma once
// A few threads of our own for splitting one frame's work (faces, screen bands) across cores. They are
// kept apart from OpenCV's shared pool on purpose: that pool is busy with face detection on the frames
// ahead, and work queued there waits behind it. The calling thread takes part, so a pool of N threads
// runs N + 1 jobs at once, and Run returns when every job is done. Jobs run in the caller's
// floating-point mode, so a result does not depend on the thread that computed it.
//
//   WorkerPool pool(3);
//   pool.Run(faces.size(), [&](int i) { Fit(faces[i]); });
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/float_mode.h"

namespace facereel::engine {

class WorkerPool {
 public:
  // Requires: threads >= 0 (0: everything runs on the caller).
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // A pool of ThreadBudget's poolThreads (at most `limit`), made on first use and shared by the whole
  // process.
  static WorkerPool& Shared(int limit = 7);

  int threads() const { return static_cast<int>(threads_.size()); }

  // Runs job(0) ... job(count - 1), each exactly once, spread over the pool and the caller; returns
  // when all are done. The first exception a job throws is rethrown here after the others finish.
  // Not reentrant: a job must not call Run on the same pool. Allocates nothing.
  template <class Job>
  void Run(int count, Job&& job) {
    using Callable = std::remove_reference_t<Job>;
    RunErased(
        count, [](void* context, int index) { (*static_cast<Callable*>(context))(index); },
        const_cast<void*>(static_cast<const void*>(&job)));
  }

 private:
  using Invoke = void (*)(void* context, int index);
  void RunErased(int count, Invoke invoke, void* context);
  void Work();
  // Takes jobs of the current batch until none are left.
  void Drain(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::mutex runMutex_;  // one batch at a time
  Invoke invoke_ = nullptr;
  void* context_ = nullptr;
  int count_ = 0, next_ = 0, finished_ = 0;
  FloatMode floatMode_ = 0;  // the caller's floating-point control word, taken on by the workers
  std::exception_ptr error_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace facereel::engine
