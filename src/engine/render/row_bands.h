#pragma once
// Splits work over an image's rows into bands run side by side on the shared worker pool: for copies
// of whole frames, which one thread makes at memory speed but several make several times faster.
//
//   ForEachRowBand(frame.rows, 64, [&](int begin, int end) { CopyRows(begin, end); });
#include <algorithm>

#include "engine/core/worker_pool.h"

namespace facereel::engine {

// Runs band(begin, end) for bands of rows covering [0, rows) exactly once, each at least minRows high
// (one band when rows < 2 * minRows), and returns when all are done.
template <class Band>
void ForEachRowBand(int rows, int minRows, Band&& band) {
  if (rows <= 0) return;
  WorkerPool& pool = WorkerPool::Shared();
  const int bands = std::clamp(rows / std::max(minRows, 1), 1, pool.threads() + 1);
  if (bands == 1) return band(0, rows);
  pool.Run(bands, [&](int k) { band(rows * k / bands, rows * (k + 1) / bands); });
}

}  // namespace facereel::engine
