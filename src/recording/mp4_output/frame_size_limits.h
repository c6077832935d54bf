#pragma once
// The largest picture the recorder takes: what H.264 level 5.2 allows, the highest level that phones,
// browsers and hardware decoders generally play. A frame may hold at most 36 864 macroblocks of
// 16 x 16 pixels (4096 x 2304 or 2304 x 4096, for example), and neither side more than
// sqrt(8 x 36 864) = 543 macroblocks, 8688 pixels. Sizes are checked against these limits before
// anything is allocated for them.
#include <optional>
#include <string>

namespace facereel {

inline constexpr long long kMaxFrameMacroblocks = 36864;
inline constexpr int kMaxFrameSide = 8688;
inline constexpr int kMinFrameSide = 2;

// Ensures: nothing when width x height can be recorded (each side from 2 up to the limits above; odd
// sides are rounded down to even by the recorder); otherwise the reason in one line.
std::optional<std::string> CheckFrameSize(long long width, long long height);

}  // namespace facereel
