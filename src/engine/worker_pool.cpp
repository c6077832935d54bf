/*
 * Runs batches of numbered jobs on a fixed set of threads and the caller. RunErased publishes a
 * batch under mutex_, wakes the workers and joins in through Drain, where each thread claims an
 * index under the lock and runs the job outside it. Whoever finishes the last job wakes the
 * caller.
 */
#include "engine/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "engine/thread_budget.h"

namespace facereel::engine {

WorkerPool::WorkerPool(int threads) {
  threads_.reserve(static_cast<size_t>(std::max(threads, 0)));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

WorkerPool& WorkerPool::Shared(int limit) {
  // The pool is built once, so the limit of later calls has no effect.
  static WorkerPool pool(std::min(ThreadBudget::Current().poolThreads, limit));
  return pool;
}

void WorkerPool::RunErased(int count, Invoke invoke, void* context) {
  if (count <= 0) return;
  // The fields describe a single batch, so a second caller waits here until the first batch is
  // over.
  std::lock_guard run(runMutex_);
  std::unique_lock lock(mutex_);
  invoke_ = invoke;
  context_ = context;
  count_ = count;
  next_ = 0;
  finished_ = 0;
  error_ = nullptr;
  floatMode_ = CurrentFloatMode();
  if (count > 1) wake_.notify_all();
  Drain(lock);
  done_.wait(lock, [this] { return finished_ == count_; });
  count_ = next_ = finished_ = 0;
  invoke_ = nullptr;
  context_ = nullptr;
  if (auto error = std::exchange(error_, nullptr)) {
    lock.unlock();
    std::rethrow_exception(error);
  }
}

void WorkerPool::Drain(std::unique_lock<std::mutex>& lock) {
  while (next_ < count_) {
    const int index = next_++;
    const Invoke invoke = invoke_;
    void* const context = context_;
    // Libraries switch flush-to-zero on and off per thread; a job must compute the same wherever it runs.
    AdoptFloatMode(floatMode_);
    lock.unlock();
    std::exception_ptr error;
    try {
      invoke(context, index);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    // The first error is kept, and the remaining jobs still run.
    if (error && !error_) error_ = error;
    if (++finished_ == count_) done_.notify_all();
  }
}

void WorkerPool::Work() {
  pthread_setname_np(pthread_self(), "facereel-pool");
  std::unique_lock lock(mutex_);
  while (true) {
    // A worker that wakes after the last index was claimed goes back to waiting.
    wake_.wait(lock, [this] { return stopping_ || next_ < count_; });
    if (stopping_) return;
    Drain(lock);
  }
}

}  // namespace facereel::engine
