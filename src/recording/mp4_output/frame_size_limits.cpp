/*
 * Returns nothing for a recordable size or a one-line reason, testing the lower limit first so
 * that the block count works on positive sides.
 */
#include "recording/mp4_output/frame_size_limits.h"

namespace facereel {

std::optional<std::string> CheckFrameSize(long long width, long long height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width < kMinFrameSide || height < kMinFrameSide)
    return "the size " + size + " is too small: each side needs at least " + std::to_string(kMinFrameSide) +
           " pixels";
  // A partly covered block counts whole: 1920 x 1080 gives 120 x 68 = 8160.
  const long long macroblocks = ((width + 15) / 16) * ((height + 15) / 16);
  if (width > kMaxFrameSide || height > kMaxFrameSide || macroblocks > kMaxFrameMacroblocks)
    return "the size " + size + " is beyond what H.264 level 5.2 allows: at most " +
           std::to_string(kMaxFrameMacroblocks) + " blocks of 16 x 16 pixels (such as 4096 x 2304) and " +
           std::to_string(kMaxFrameSide) + " pixels a side";
  return std::nullopt;
}

}  // namespace facereel
