#include "engine/worker_pool.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace facereel::engine {
namespace {

TEST(WorkerPool, RunsEveryJobOnceAcrossThreadsAndReturnsWhenAllAreDone) {
  for (int threads : {0, 1, 3}) {
    WorkerPool pool(threads);
    for (int count : {0, 1, 2, 7, 50}) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
      std::mutex mutex;
      std::set<std::thread::id> seen;
      pool.Run(count, [&](int i) {
        runs[static_cast<size_t>(i)]++;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
      });
      for (int i = 0; i < count; ++i)
        EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << threads << " " << i;
      EXPECT_LE(seen.size(), static_cast<size_t>(threads + 1));
      if (threads == 0 && count > 0) {
        EXPECT_EQ(seen, std::set{std::this_thread::get_id()});
      }
    }
  }
}

// Batches follow one another closely in the frame loop: a worker that wakes late for one batch must
// neither take a job of the next for one of its own nor leave a job out.
TEST(WorkerPool, BackToBackBatchesRunEachOfTheirJobsOnce) {
  WorkerPool pool(3);
  std::vector<int> runs(9);
  for (int batch = 0; batch < 2000; ++batch) {
    const int count = 1 + batch % 9;
    std::fill(runs.begin(), runs.end(), 0);
    pool.Run(count, [&](int i) { ++runs[static_cast<size_t>(i)]; });
    for (int i = 0; i < 9; ++i)
      ASSERT_EQ(runs[static_cast<size_t>(i)], i < count ? 1 : 0) << batch << " " << i;
  }
}

TEST(WorkerPool, AFailingJobIsRethrownAfterTheOthersFinish) {
  WorkerPool pool(2);
  std::atomic<int> finished{0};
  EXPECT_THROW(pool.Run(6,
                        [&](int i) {
                          if (i == 1) throw std::runtime_error("job 1");
                          std::this_thread::sleep_for(std::chrono::milliseconds(2));
                          ++finished;
                        }),
               std::runtime_error);
  EXPECT_EQ(finished.load(), 5);
  // The pool is still usable afterwards.
  std::atomic<int> again{0};
  pool.Run(4, [&](int) { ++again; });
  EXPECT_EQ(again.load(), 4);
}

// Libraries switch flush-to-zero per thread; a job must see the caller's mode wherever it runs, or the
// same work gives different numbers on different threads.
TEST(WorkerPool, JobsRunInTheCallersFloatingPointMode) {
  WorkerPool pool(3);
  const unsigned before = _mm_getcsr();
  for (const unsigned mode : {before | 0x8040u, before & ~0x8040u}) {  // flush-to-zero and denormals-are-zero
    _mm_setcsr(mode);
    std::vector<unsigned> seen(16);
    pool.Run(16, [&](int i) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      seen[static_cast<size_t>(i)] = _mm_getcsr();
    });
    for (unsigned m : seen) EXPECT_EQ(m & 0x8040u, mode & 0x8040u);
  }
  _mm_setcsr(before);
}

}  // namespace
}  // namespace facereel::engine
