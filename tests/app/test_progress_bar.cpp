/*
 * Checks the progress line's text for chosen counts and times, with a bar ten cells wide.
 */
#include "app/progress_bar.h"

#include <gtest/gtest.h>

namespace facereel {
namespace {

TEST(ProgressBar, ShowsFramesDoneOfTotalTheRateAndTheTimeLeft) {
  // With 30 of 2000 done in 2 s, the 1970 left at 15 fps take 131.3 s, rounded up to 2:12.
  const struct {
    long long done, total;
    double seconds;
    const char* expected;
  } cases[] = {
      {0, 330, 0.0, "[..........]   0%  0/330 frames"},
      {100, 330, 0.2, "[###.......]  30%  100/330 frames"},  // too early for a rate
      {165, 330, 2.0, "[#####.....]  50%  165/330 frames  82 fps  2 s left"},
      {30, 2000, 2.0, "[..........]   1%  30/2000 frames  15 fps  2:12 left"},
      {400, 330, 4.0, "[##########] 100%  330/330 frames  82 fps  0 s left"},  // an estimate passed
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProgressBar::Describe(c.done, c.total, c.seconds, 10), c.expected) << c.done << "/" << c.total;
}

}  // namespace
}  // namespace facereel
