#include "recording/mp4_output/recording_timeline.h"

#include <cmath>

namespace facereel {

void RecordingTimeline::SetOrigin(int64_t timestampNs) {
  if (hasOrigin_) return;
  hasOrigin_ = true;
  originNs_ = timestampNs;
}

std::optional<int64_t> RecordingTimeline::VideoPts(int64_t timestampNs) {
  SetOrigin(timestampNs);
  const double slot = static_cast<double>(timestampNs - originNs_) * frameRate_.num / frameRate_.den / 1e9;
  const auto nearest = static_cast<int64_t>(std::llround(slot));
  if (nearest > lastPts_) return lastPts_ = nearest;
  // The slot is taken. Taking the next one keeps the frame less than one slot late only if it is
  // not earlier than the last slot itself (give or take the nanosecond rounding of the stamps).
  constexpr double kStampRounding = 1e-6;
  if (slot < static_cast<double>(lastPts_) - kStampRounding) return std::nullopt;
  return ++lastPts_;
}

int64_t RecordingTimeline::SampleOffset(int64_t timestampNs) const {
  return std::llround(static_cast<double>(timestampNs - originNs_) * sampleRate_ / 1e9);
}

}  // namespace facereel
