#include "engine/core/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace facereel::engine {
namespace {

// The count follows the affinity the process is given (as `taskset -c 0,1` gives it), not the machine.
TEST(UsableCores, FollowsTheCpuAffinityNotTheMachine) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  const int allowed = CPU_COUNT(&original);
  EXPECT_EQ(UsableCores(), allowed);
  EXPECT_LE(UsableCores(), static_cast<int>(std::thread::hardware_concurrency()));

  // Narrowed to the first one and the first two allowed cores.
  for (int want : {1, 2}) {
    if (want > allowed) continue;
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < want; ++cpu)
      if (CPU_ISSET(cpu, &original)) CPU_SET(cpu, &narrowed), ++taken;
    ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    EXPECT_EQ(UsableCores(), want);
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  }
}

}  // namespace
}  // namespace facereel::engine
