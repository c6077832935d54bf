/*
 * Splits a batch of indexed jobs between the calling thread and sleeping workers. RunErased
 * publishes the batch under mutex_ and wakes the workers; then it and they take indices from
 * claim_ in Drain. The caller sleeps on finished_ until the count is full, then rethrows the first
 * stored exception.
 */
#include "engine/core/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "engine/core/thread_budget.h"

namespace facereel::engine {
namespace {
// Set while this thread is inside a job. A nested Run would otherwise wait for runMutex_, which
// the outer Run holds until that very job ends.
thread_local bool runningJob = false;
}  // namespace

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
  // Built once, so only the first call's `limit` has an effect.
  static WorkerPool pool(std::min(ThreadBudget::Current().poolThreads, limit));
  return pool;
}

void WorkerPool::RunErased(int count, Invoke invoke, void* context) {
  if (count <= 0) return;
  if (runningJob) {
    for (int index = 0; index < count; ++index) invoke(context, index);
    return;
  }
  std::lock_guard run(runMutex_);
  const Batch batch{invoke, context, count, CurrentFloatMode()};
  {
    std::lock_guard lock(errorMutex_);
    error_ = nullptr;
  }
  std::uint32_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    batch_ = batch;
    generation = ++generation_;
    // Reset before claim_ is published, since a job may be taken and counted right after. For
    // generation 3, claim_ starts at 3 << 32, and each job taken adds 1 to the low half.
    finished_.store(0, std::memory_order_relaxed);
    claim_.store(static_cast<std::uint64_t>(generation) << 32, std::memory_order_release);
  }
  // One call wakes every worker: waking them one by one costs the caller a system call each (or,
  // worker waking worker, the last of them that many wake-ups late) before its own job.
  if (count > 1) wake_.notify_all();
  Drain(generation, batch);
  for (int done = finished_.load(std::memory_order_acquire); done != count;
       done = finished_.load(std::memory_order_acquire))
    finished_.wait(done, std::memory_order_acquire);
  std::exception_ptr error;
  {
    std::lock_guard lock(errorMutex_);
    error = std::exchange(error_, nullptr);
  }
  if (error) std::rethrow_exception(error);
}

void WorkerPool::Drain(std::uint32_t generation, const Batch& batch) {
  std::uint64_t claim = claim_.load(std::memory_order_acquire);
  while (true) {
    // A late worker's batch may point at a job object that is already gone; this test and the next
    // keep it from being called.
    if (static_cast<std::uint32_t>(claim >> 32) != generation) return;
    const int index = static_cast<int>(claim & 0xffffffffu);
    if (index >= batch.count) return;
    // A failed exchange reloads `claim`, so generation and index are both checked again.
    if (!claim_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    // Libraries switch flush-to-zero on and off per thread; a job must compute the same wherever it runs.
    AdoptFloatMode(batch.floatMode);
    runningJob = true;
    try {
      batch.invoke(batch.context, index);
      runningJob = false;
    } catch (...) {
      runningJob = false;
      std::lock_guard lock(errorMutex_);
      if (!error_) error_ = std::current_exception();
    }
    // A job that threw counts too, or the caller would wait forever. With 4 jobs, the one that
    // finds 3 done wakes it.
    if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == batch.count) finished_.notify_all();
    claim = claim_.load(std::memory_order_acquire);
  }
}

void WorkerPool::Work() {
  pthread_setname_np(pthread_self(), "facereel-pool");
  std::uint32_t seen = 0;
  while (true) {
    Batch batch;
    {
      std::unique_lock lock(mutex_);
      // Comparing generations lets a worker that missed a wake-up, or several batches, go straight
      // to the newest one.
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      batch = batch_;
    }
    Drain(seen, batch);
  }
}

}  // namespace facereel::engine
