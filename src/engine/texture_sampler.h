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
#include <cmath>
#include <cstdint>

#include "engine/texture.h"

namespace facereel::engine {

class BilinearSampler {
 public:
  // Starts at texture coordinate (u, v) and moves by (du, dv) per Next().
  BilinearSampler(const Texture& texture, float u, float v, float du, float dv)
      : pixels_(texture.row(0)),
        width_(texture.width()),
        height_(texture.height()),
        stride_(texture.width() * texture.bytesPerPixel()),
        x_(ToFixed(static_cast<double>(u) * width_ - 0.5)),
        y_(ToFixed(static_cast<double>(v) * height_ - 0.5)),
        dx_(ToFixed(static_cast<double>(du) * width_)),
        dy_(ToFixed(static_cast<double>(dv) * height_)) {}

  // Writes channels 0..C-1 of the sample at the current point into out, then moves on one pixel.
  // BPP must be the texture's bytes per pixel and C <= BPP.
  template <int BPP, int C>
  void Next(uint8_t* out) {
    int x0, x1, fx, y0, y1, fy;
    Axis(x_, width_, x0, x1, fx);
    Axis(y_, height_, y0, y1, fy);
    const uint8_t* r0 = pixels_ + static_cast<ptrdiff_t>(y0) * stride_;
    const uint8_t* r1 = pixels_ + static_cast<ptrdiff_t>(y1) * stride_;
    const int gx = 256 - fx, gy = 256 - fy;
    for (int c = 0; c < C; ++c) {
      const int top = r0[x0 * BPP + c] * gx + r0[x1 * BPP + c] * fx;
      const int bottom = r1[x0 * BPP + c] * gx + r1[x1 * BPP + c] * fx;
      out[c] = static_cast<uint8_t>((top * gy + bottom * fy + 32768) >> 16);
    }
    x_ += dx_;
    y_ += dy_;
  }

  void Skip() {
    x_ += dx_;
    y_ += dy_;
  }

 private:
  static constexpr int kFractionBits = 32;

  static int64_t ToFixed(double t) {
    // Coordinates far outside the texture sample its edge anyway; the bound keeps the shifts defined.
    constexpr double kLimit = 1 << 28;
    if (!(t > -kLimit)) t = -kLimit;
    if (t > kLimit) t = kLimit;
    return std::llround(t * 4294967296.0);
  }

  static void Axis(int64_t t, int size, int& i0, int& i1, int& f) {
    const int64_t q = (t + (int64_t{1} << (kFractionBits - 9))) >> (kFractionBits - 8);  // 1/256 texel
    const int64_t i = q >> 8;
    if (i < 0) {
      i0 = i1 = 0;
      f = 0;
    } else if (i >= size - 1) {
      i0 = i1 = size - 1;
      f = 0;
    } else {
      i0 = static_cast<int>(i);
      i1 = i0 + 1;
      f = static_cast<int>(q & 255);
    }
  }

  const uint8_t* pixels_;
  int width_, height_, stride_;
  int64_t x_, y_, dx_, dy_;
};

}  // namespace facereel::engine
