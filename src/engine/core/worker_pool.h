#pragma once
// A few threads of our own for splitting one frame's work (faces, screen bands) across cores; OpenCV
// runs each call on its caller's thread (see ThreadBudget). The calling thread takes part, so a pool
// of N threads runs N + 1 jobs at once, and Run returns when every job is done. Jobs run in the
// caller's floating-point mode, so a result does not depend on the thread that computed it. The frame
// loop hands out a few batches a frame, so what a batch costs besides its jobs counts: jobs are taken
// without a lock, which the woken workers would otherwise queue for one after another.
//
//   WorkerPool pool(3);
//   pool.Run(faces.size(), [&](int i) { Fit(faces[i]); });
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/core/float_mode.h"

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
  // Called from inside a job (of any pool), it runs the jobs one after another on the calling thread:
  // the pool's threads may all be waiting for that job. Allocates nothing.
  template <class Job>
  void Run(int count, Job&& job) {
    using Callable = std::remove_reference_t<Job>;
    RunErased(
        count, [](void* context, int index) { (*static_cast<Callable*>(context))(index); },
        const_cast<void*>(static_cast<const void*>(&job)));
  }

 private:
  using Invoke = void (*)(void* context, int index);
  struct Batch {
    Invoke invoke = nullptr;
    void* context = nullptr;
    int count = 0;
    FloatMode floatMode = 0;  // the caller's floating-point control word, taken on by the workers
  };
  void RunErased(int count, Invoke invoke, void* context);
  void Work();
  // Runs jobs of batch `generation` until none of it is left to take.
  void Drain(std::uint32_t generation, const Batch& batch);

  std::mutex runMutex_;  // one batch at a time
  // Guards batch_, generation_ and stopping_, and is what idle workers sleep on.
  std::mutex mutex_;
  std::condition_variable wake_;
  Batch batch_;
  std::uint32_t generation_ = 0;  // counts batches; a worker joins each new one
  bool stopping_ = false;
  // The current batch's generation (high half) and its next job (low half). Taking a job is one
  // compare-exchange rather than a turn at a lock every thread of the pool wakes up to, and a worker
  // that wakes late cannot take a job of a later batch for one of its own.
  std::atomic<std::uint64_t> claim_{0};
  std::atomic<int> finished_{0};  // jobs of the current batch done; the caller waits on it
  std::mutex errorMutex_;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

}  // namespace facereel::engine
