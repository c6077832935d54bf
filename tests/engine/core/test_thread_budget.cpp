#include "engine/core/thread_budget.h"

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>

#include "engine/core/usable_cores.h"

namespace facereel::engine {
namespace {

// The budget of each thread user, by usable cores: small machines get one detection worker and as
// many encoder threads as cores, large ones stop at the caps where more threads only cost memory.
TEST(ThreadBudget, SizesEveryThreadUserFromTheCores) {
  struct Case {
    int cores, pool, detection, decoder, encoder;
  };
  for (const Case& c : {Case{0, 0, 1, 1, 1}, Case{1, 0, 1, 1, 1}, Case{2, 1, 1, 1, 2}, Case{4, 3, 2, 1, 4},
                        Case{6, 5, 3, 2, 4}, Case{15, 7, 3, 4, 4}, Case{64, 7, 3, 4, 4}}) {
    SCOPED_TRACE(c.cores);
    const ThreadBudget b = ThreadBudget::For(c.cores);
    EXPECT_EQ(b.cores, std::max(c.cores, 1));
    EXPECT_EQ(b.poolThreads, c.pool);
    EXPECT_EQ(b.detectionWorkers, c.detection);
    EXPECT_EQ(b.decoderThreads, c.decoder);
    EXPECT_EQ(b.encoderThreads, c.encoder);
    EXPECT_EQ(b.libraryThreads, 1);
    // On two cores the busy threads besides the compositor's own do not outnumber the cores.
    if (c.cores == 2) {
      EXPECT_LE(b.poolThreads + b.detectionWorkers, 2);
    }
  }
}

TEST(ThreadBudget, CurrentFollowsTheUsableCoresAndSizesOpenCvsPool) {
  const ThreadBudget& b = ThreadBudget::Current();
  EXPECT_EQ(b.cores, UsableCores());
  EXPECT_EQ(cv::getNumThreads(), b.libraryThreads);
}

}  // namespace
}  // namespace facereel::engine
