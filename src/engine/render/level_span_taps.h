#pragma once
// The texel pair and weights each pixel of a level span samples, kept between spans: they depend on
// the set-up along the row alone, and every row of an upright quad has the same one, so a frame
// works them out once instead of once per pixel.
//
// Pixel x of a span starting at x0 samples at t = start + step * (x - x0) (engine/render/texture_sampler.h),
// that is at origin + step * x with origin = start - step * x0. Rows of one quad differ in origin by
// the rounding of their texture coordinates, far less than 1/256 texel: a pixel's pair and weights
// change only when that difference carries t over a rounding edge, so a span may use taps worked
// out for another origin when every pixel's t stays clear of the edges by more than the difference.
#include <cstdint>
#include <vector>

#include "engine/render/level_span_blend.h"

namespace facereel::engine {

class LevelSpanTaps {
 public:
  // Taps of pixels x0 .. x1 - 1 (x0 >= 0) of a span, for a column whose first texel is texel -1.
  // Requires every pixel's left texel to lie in -1 .. width - 1. Valid until the next call.
  const SpanTap* For(int64_t start, int64_t step, int x0, int x1);

 private:
  // Whether the kept taps are those of a span with this start at x0, wherever they reach.
  bool Matches(int64_t start, int64_t step, int x0) const;
  void Fill(int64_t origin, int64_t step, int lo, int hi);

  std::vector<SpanTap> taps_;  // pixels lo_ .. hi_ - 1
  int64_t origin_ = 0, step_ = 0;
  int lo_ = 0, hi_ = 0;
  // How far every kept tap's t may move down and up without crossing a rounding edge.
  int64_t clearBelow_ = 0, clearAbove_ = 0;
};

}  // namespace facereel::engine
