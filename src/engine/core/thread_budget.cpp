#include "engine/core/thread_budget.h"

#include <algorithm>
#include <opencv2/core/utility.hpp>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "engine/core/usable_cores.h"

namespace facereel::engine {

ThreadBudget ThreadBudget::For(int cores) {
  ThreadBudget b;
  b.cores = std::max(cores, 1);
  // The caller of a pool run takes part, so the pool needs one thread fewer than the cores.
  b.poolThreads = std::clamp(b.cores - 1, 0, 7);
  // Detection is the costliest step of a frame, but the compositor's own thread and the encoder need
  // cores too: half the cores, at most three (more only run further ahead).
  b.detectionWorkers = std::clamp(b.cores / 2, 1, 3);
  // One thread decodes a 1080p frame in a few milliseconds, a small share of what composing it costs;
  // more help only large templates on large machines, and each holds frames of its own.
  b.decoderThreads = std::clamp((b.cores + 3) / 4, 1, 4);
  b.encoderThreads = std::clamp(b.cores, 1, 4);
  b.libraryThreads = 1;
  return b;
}

const ThreadBudget& ThreadBudget::Current() {
  static const ThreadBudget budget = [] {
    ThreadBudget b = For(UsableCores());
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, b.mallocArenas);
#endif
    cv::setNumThreads(b.libraryThreads);
    return b;
  }();
  return budget;
}

}  // namespace facereel::engine
