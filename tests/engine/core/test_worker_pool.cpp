#include "engine/core/worker_pool.h"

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

#include "engine/render/row_bands.h"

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

// A job that splits its own work over the pool (a frame copy inside a face's job, say) gets it done
// on its own thread instead of waiting for threads that are all busy with its batch.
TEST(WorkerPool, ARunFromInsideAJobRunsItsJobsOnTheJobsThread) {
  WorkerPool pool(2);
  std::vector<std::vector<int>> inner(3, std::vector<int>(5));
  std::vector<bool> sameThread(3, true);
  pool.Run(3, [&](int i) {
    const std::thread::id me = std::this_thread::get_id();
    pool.Run(5, [&](int k) {
      ++inner[static_cast<size_t>(i)][static_cast<size_t>(k)];
      if (std::this_thread::get_id() != me) sameThread[static_cast<size_t>(i)] = false;
    });
  });
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(inner[static_cast<size_t>(i)], std::vector<int>(5, 1)) << i;
    EXPECT_TRUE(sameThread[static_cast<size_t>(i)]) << i;
  }
  int after = 0;
  pool.Run(1, [&](int) { ++after; });  // the caller's own batches are whole batches again
  EXPECT_EQ(after, 1);
}

// Bands cover every row once, none thinner than asked unless the image is.
TEST(RowBands, CoverEveryRowOnceInBandsAtLeastAsHighAsAsked) {
  const struct {
    int rows, minRows;
  } cases[] = {{0, 64}, {1, 64}, {63, 64}, {127, 64}, {128, 64}, {720, 64}, {1280, 16}, {5, 0}};
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> seen(static_cast<size_t>(c.rows));
    std::atomic<int> thinnest{c.rows};
    ForEachRowBand(c.rows, c.minRows, [&](int begin, int end) {
      for (int r = begin; r < end; ++r) ++seen[static_cast<size_t>(r)];
      for (int low = thinnest; end - begin < low && !thinnest.compare_exchange_weak(low, end - begin);) {
      }
    });
    for (int r = 0; r < c.rows; ++r) ASSERT_EQ(seen[static_cast<size_t>(r)], 1) << c.rows << " row " << r;
    if (c.rows >= c.minRows) {
      EXPECT_GE(thinnest.load(), std::max(c.minRows, 1)) << c.rows;
    }
  }
}

}  // namespace
}  // namespace facereel::engine
