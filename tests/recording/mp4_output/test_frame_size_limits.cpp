// The recorder's size limits: H.264 level 5.2's frame size and side length, and the smallest frame.
#include <gtest/gtest.h>

#include "recording/mp4_output/frame_size_limits.h"

namespace facereel {
namespace {

TEST(FrameSizeLimits, AcceptUpToLevelFivePointTwoAndNoMore) {
  const struct {
    long long width, height;
    bool fits;
  } cases[] = {
      {2, 2, true},     {720, 1280, true},     {4096, 2304, true},    {2304, 4096, true}, {4097, 2304, false},
      {8688, 64, true}, {8689, 64, false},     {64, 8689, false},     {1, 640, false},    {640, 0, false},
      {-2, 640, false}, {65536, 65536, false}, {1LL << 40, 2, false}, {3840, 2160, true}, {4112, 2304, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(!CheckFrameSize(c.width, c.height).has_value(), c.fits);
  }
}

}  // namespace
}  // namespace facereel
