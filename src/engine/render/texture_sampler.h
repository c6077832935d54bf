#pragma once
// Bilinear sampling of a texture along one span of pixels, in fixed point so that a full screen of
// pixels costs a few integer operations each.
//
// The arithmetic is exact and fixed (tests compute expected pixels with it). For texture coordinate
// u the sample point in texels is t = u * width - 0.5 (texel i has its centre at (i + 0.5) / width;
// rows likewise with v * height - 0.5, row 0 being the bottom row). t is rounded to the nearest
// 1/256 texel; with i = floor(t) and f = 256 * (t - i) in 0..255 the two texels i and i + 1 get the
// weights 256 - f and f, each index clamped to the edge (0 .. width - 1). A channel value is
//   (sum over the four texels of weightX * weightY * texel + 32768) >> 16,
// so a point on a texel centre gives that texel exactly and everything else is rounded to nearest.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/render/texture.h"

namespace facereel::engine {

// Fixed-point texel coordinate along one axis: 32 fractional bits.
class TexelAxis {
 public:
  static constexpr int kFractionBits = 32;

  // Texel coordinate t = c * size - 0.5 of texture coordinate c, and the step of dc per pixel.
  static int64_t Position(float c, int size) { return ToFixed(static_cast<double>(c) * size - 0.5); }
  static int64_t Step(float dc, int size) { return ToFixed(static_cast<double>(dc) * size); }

  // t rounded to 1/256 texel: integer part and weight of the next texel (0..255).
  static void Split(int64_t t, int64_t& i, int& f) {
    const int64_t q = (t + (int64_t{1} << (kFractionBits - 9))) >> (kFractionBits - 8);
    i = q >> 8;
    f = static_cast<int>(q & 255);
  }

  // Texels i and i + 1 clamped to 0 .. size - 1. When both clamp to the same texel the weight does not
  // matter any more, which keeps this free of branches.
  static void Clamp(int64_t i, int size, int& i0, int& i1) {
    i0 = static_cast<int>(std::clamp<int64_t>(i, 0, size - 1));
    i1 = static_cast<int>(std::clamp<int64_t>(i + 1, 0, size - 1));
  }

 private:
  static int64_t ToFixed(double t) {
    // Coordinates far outside the texture sample its edge anyway; the bound keeps the shifts defined.
    constexpr double kLimit = 1 << 28;
    if (!(t > -kLimit)) t = -kLimit;
    if (t > kLimit) t = kLimit;
    return RoundHalfAway(t * 4294967296.0);
  }

  // std::llround for |x| < 2^62 without the library call (four of them per span): truncation and the
  // fraction it drops are both exact in double.
  static int64_t RoundHalfAway(double x) {
    int64_t i = static_cast<int64_t>(x);
    const double fraction = x - static_cast<double>(i);
    if (fraction >= 0.5) ++i;
    if (fraction <= -0.5) --i;
    return i;
  }
};

// Two weights applied to a pair of values, exactly as a * (256 - f) + b * f.
inline int Lerp256(int a, int b, int f) {
  return a * 256 + (b - a) * f;
}

class BilinearSampler {
 public:
  // Starts at texture coordinate (u, v) and moves by (du, dv) per Next().
  BilinearSampler(const Texture& texture, float u, float v, float du, float dv)
      : pixels_(texture.row(0)),
        width_(texture.width()),
        height_(texture.height()),
        stride_(texture.width() * texture.bytesPerPixel()),
        x_(TexelAxis::Position(u, width_)),
        y_(TexelAxis::Position(v, height_)),
        dx_(TexelAxis::Step(du, width_)),
        dy_(TexelAxis::Step(dv, height_)) {}

  // Channels 0..C-1 of the sample at the current point, channel c in bits 8c..8c+7; then moves on one
  // pixel. BPP must be the texture's bytes per pixel and C <= BPP.
  // Always inlined: it is the inner loop of every textured pixel, and a call per sample costs more
  // than the sample.
  template <int BPP, int C>
  [[gnu::always_inline]] uint32_t Next() {
    int64_t ix, iy;
    int fx, fy, x0, x1, y0, y1;
    TexelAxis::Split(x_, ix, fx);
    TexelAxis::Split(y_, iy, fy);
    TexelAxis::Clamp(ix, width_, x0, x1);
    TexelAxis::Clamp(iy, height_, y0, y1);
    x_ += dx_;
    y_ += dy_;
    const uint8_t* a = pixels_ + static_cast<ptrdiff_t>(y0) * stride_ + x0 * BPP;
    const uint8_t* b = pixels_ + static_cast<ptrdiff_t>(y0) * stride_ + x1 * BPP;
    const uint8_t* c = pixels_ + static_cast<ptrdiff_t>(y1) * stride_ + x0 * BPP;
    const uint8_t* d = pixels_ + static_cast<ptrdiff_t>(y1) * stride_ + x1 * BPP;
    uint32_t out = 0;
#pragma GCC unroll 4
    for (int ch = 0; ch < C; ++ch) {
      const int top = Lerp256(a[ch], b[ch], fx), bottom = Lerp256(c[ch], d[ch], fx);
      out |= static_cast<uint32_t>((Lerp256(top, bottom, fy) + 32768) >> 16) << (8 * ch);
    }
    return out;
  }

  void Skip() {
    x_ += dx_;
    y_ += dy_;
  }

  // The four texels of the sample at the current point (a, b on the lower row, c, d above, b and d
  // the next column) and the weights of b and d over a and c, for callers that blend the channels
  // themselves; then moves on one pixel. Next() gives the same values. kClamp false leaves out the
  // clamp to the edge, for spans where StaysInside() holds.
  struct Taps {
    const uint8_t *a, *b, *c, *d;
    int fx, fy;
  };
  template <int BPP, bool kClamp = true>
  [[gnu::always_inline]] Taps NextTaps() {
    int64_t ix, iy;
    int fx, fy, x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    TexelAxis::Split(x_, ix, fx);
    TexelAxis::Split(y_, iy, fy);
    if constexpr (kClamp) {
      TexelAxis::Clamp(ix, width_, x0, x1);
      TexelAxis::Clamp(iy, height_, y0, y1);
    } else {
      x0 = static_cast<int>(ix), x1 = x0 + 1, y0 = static_cast<int>(iy), y1 = y0 + 1;
    }
    x_ += dx_;
    y_ += dy_;
    const uint8_t* lower = pixels_ + static_cast<ptrdiff_t>(y0) * stride_;
    const uint8_t* upper = pixels_ + static_cast<ptrdiff_t>(y1) * stride_;
    return {lower + x0 * BPP, lower + x1 * BPP, upper + x0 * BPP, upper + x1 * BPP, fx, fy};
  }

  // Channel ch of the sample at taps, as Next() computes it.
  static uint32_t Channel(const Taps& t, int ch) {
    const int top = Lerp256(t.a[ch], t.b[ch], t.fx), bottom = Lerp256(t.c[ch], t.d[ch], t.fx);
    return static_cast<uint32_t>((Lerp256(top, bottom, t.fy) + 32768) >> 16);
  }

  // Whether the next n samples all have both texels of each axis inside the texture, so that clamping
  // would change none of them. The point moves linearly, so the first and the last sample decide.
  bool StaysInside(int n) const {
    return AxisInside(x_, dx_, n, width_) && AxisInside(y_, dy_, n, height_);
  }

 private:
  static bool AxisInside(int64_t t, int64_t dt, int n, int size) {
    // Steps of 256 texels and more, or very long spans, are left to the clamp: the bound keeps the
    // last point's product from overflowing.
    constexpr int64_t kMaxStep = int64_t{1} << 40;
    if (n < 1 || n > (1 << 20) || dt > kMaxStep || dt < -kMaxStep) return false;
    int64_t first, last;
    int f;
    TexelAxis::Split(t, first, f);
    TexelAxis::Split(t + dt * (n - 1), last, f);
    return std::min(first, last) >= 0 && std::max(first, last) + 1 <= size - 1;
  }

  const uint8_t* pixels_;
  int width_, height_, stride_;
  int64_t x_, y_, dx_, dy_;
};

}  // namespace facereel::engine
