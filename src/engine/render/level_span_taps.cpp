#include "engine/render/level_span_taps.h"

#include <algorithm>

#include "engine/render/texture_sampler.h"

namespace facereel::engine {
namespace {

// The bits of t below 1/256 texel, which TexelAxis::Split rounds away.
constexpr int64_t kEdge = int64_t{1} << (TexelAxis::kFractionBits - 8);
// Origins are kept only for steps of at most 16 texels a pixel, which keeps step * x far from
// overflowing on any pixel column; a span with a larger step gets its taps worked out afresh.
constexpr int64_t kMaxStep = int64_t{16} << TexelAxis::kFractionBits;

SpanTap TapAt(int64_t t) {
  int64_t i;
  int f;
  TexelAxis::Split(t, i, f);
  return {static_cast<int32_t>(i + 1), static_cast<uint32_t>((256 - f) | (f << 16))};
}

// How far t lies above the rounding edge below it: 0 .. kEdge - 1.
int64_t AboveEdge(int64_t t) {
  return (t + kEdge / 2) & (kEdge - 1);
}

}  // namespace

const SpanTap* LevelSpanTaps::For(int64_t start, int64_t step, int x0, int x1) {
  if (step < -kMaxStep || step > kMaxStep) {
    taps_.resize(static_cast<size_t>(x1 - x0));
    for (int k = 0; k < x1 - x0; ++k) taps_[k] = TapAt(start + step * k);
    lo_ = hi_ = 0;  // nothing kept
    return taps_.data();
  }
  if (Matches(start, step, x0)) {
    if (x0 >= lo_ && x1 <= hi_) return &taps_[x0 - lo_];
    // Same set-up, further along the row: the rows of a triangle reach a little further each. The
    // range grows by at least its width so that a frame grows it a few times only.
    const int width = hi_ - lo_;
    Fill(origin_, step, x0 < lo_ ? std::max(0, std::min(x0, lo_ - width)) : lo_,
         x1 > hi_ ? std::max(x1, hi_ + width) : hi_);
    if (Matches(start, step, x0)) return &taps_[x0 - lo_];
  }
  Fill(start - step * x0, step, x0, x1);
  return taps_.data();
}

bool LevelSpanTaps::Matches(int64_t start, int64_t step, int x0) const {
  if (hi_ == lo_ || step != step_) return false;
  const int64_t shift = start - step * x0 - origin_;
  return shift >= -clearBelow_ && shift <= clearAbove_;
}

void LevelSpanTaps::Fill(int64_t origin, int64_t step, int lo, int hi) {
  taps_.resize(static_cast<size_t>(hi - lo));
  int64_t t = origin + step * lo, least = kEdge - 1, most = 0;
  for (SpanTap& tap : taps_) {
    tap = TapAt(t);
    least = std::min(least, AboveEdge(t));
    most = std::max(most, AboveEdge(t));
    t += step;
  }
  origin_ = origin;
  step_ = step;
  lo_ = lo;
  hi_ = hi;
  clearBelow_ = least;
  clearAbove_ = kEdge - 1 - most;
}

}  // namespace facereel::engine
