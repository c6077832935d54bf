/*
 * Shrinks each frame to a thumbnail, or takes a ready one, and compares it with the previous
 * frame's, which it keeps by swapping buffers.
 */
#include "compositor/scene_cuts.h"

#include <utility>

#include "detection/area_shrink.h"

namespace facereel {

cv::Size SceneCuts::ThumbnailSize(cv::Size frame) {
  constexpr int kLong = 32, kShort = 24;
  return frame.height > frame.width ? cv::Size(kShort, kLong) : cv::Size(kLong, kShort);
}

bool SceneCuts::IsCut(const cv::Mat& frame, cv::Mat* ahead, float threshold) {
  if (ahead)
    std::swap(thumbnail_, *ahead);
  else
    ShrinkArea(frame, thumbnail_, ThumbnailSize(frame.size()));
  // For 32 x 24 pixels the divisor is 768 * 3 * 255 = 587520, so a threshold of 0.3 needs a summed
  // difference above 176256.
  const bool cut = !last_.empty() && cv::norm(thumbnail_, last_, cv::NORM_L1) /
                                             (static_cast<double>(thumbnail_.total()) * 3 * 255) >
                                         threshold;
  std::swap(thumbnail_, last_);
  return cut;
}

}  // namespace facereel
