#pragma once
// The size a template's frames are composed at: their own, unless their long side exceeds the
// session's maximum, in which case they are scaled down to it with the aspect kept.
#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>

namespace facereel {

// Requires: frame at least 1 x 1. Ensures: frame itself when maxFrame < 1 or its long side is at most
// maxFrame; otherwise the frame scaled so that its long side is maxFrame (each side at least 1).
inline cv::Size CappedFrameSize(cv::Size frame, int maxFrame) {
  const int longSide = std::max(frame.width, frame.height);
  if (maxFrame < 1 || longSide <= maxFrame) return frame;
  const double scale = static_cast<double>(maxFrame) / longSide;
  return {std::max(1, static_cast<int>(std::lround(frame.width * scale))),
          std::max(1, static_cast<int>(std::lround(frame.height * scale)))};
}

}  // namespace facereel
