#include "engine/render/unlit_texture_shader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/render/level_span_blend.h"
#include "engine/render/level_span_taps.h"
#include "engine/render/material.h"
#include "engine/render/texture_sampler.h"

namespace facereel::engine {
namespace {

// Writes C channels (grey replicated when C == 1) of one pixel.
template <int C>
inline void Put(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(C == 1 ? value : value >> 8);
  out[2] = static_cast<uint8_t>(C == 1 ? value : value >> 16);
}

// Any span: the sample point moves in both directions.
template <int BPP, int C>
void ShadeAnySpan(const Texture& texture, const ShadeSpan& span) {
  BilinearSampler sampler(texture, span.u, span.v, span.du, span.dv);
  uint8_t* out = span.row + 3 * span.x0;
  for (int x = span.x0; x < span.x1; ++x, out += 3) Put<C>(out, sampler.Next<BPP, C>());
}

// A span along which v stays put, as on any upright quad, and which stays within half a texel of the
// texture: the two texture rows are blended once for the texels the span reaches (edge texels
// repeated, which is the clamp), leaving one horizontal blend per pixel, whose texel pairs and
// weights the span shares with the other rows of its quad (engine/render/level_span_taps.h). Same arithmetic
// as BilinearSampler. Returns false, drawing nothing, when the span does not qualify.
template <int BPP, int C>
bool ShadeLevelSpan(const Texture& texture, const ShadeSpan& span) {
  const int w = texture.width();
  const int64_t start = TexelAxis::Position(span.u, w), step = TexelAxis::Step(span.du, w);
  const int64_t end = start + step * (span.x1 - span.x0 - 1);
  int64_t first, last;
  int unused;
  TexelAxis::Split(std::min(start, end), first, unused);
  TexelAxis::Split(std::max(start, end), last, unused);
  ++last;  // the right-hand texel of the last pair
  if (first < -1 || last > w) return false;

  int64_t iy;
  int fy, y0, y1;
  TexelAxis::Split(TexelAxis::Position(span.v, texture.height()), iy, fy);
  TexelAxis::Clamp(iy, texture.height(), y0, y1);

  // Texels -1 .. w of the two rows blended vertically, BPP values each, of which those the span
  // reaches are written. Kept between spans and frames; it only grows.
  thread_local std::vector<int16_t> column;
  column.resize(static_cast<size_t>(w + 2) * BPP + 8);  // 8 more for the 16-byte reads
  int16_t* texel0 = column.data() + BPP;
  const int inFirst = std::max(static_cast<int>(first), 0), inLast = std::min(static_cast<int>(last), w - 1);
  const int count = (inLast - inFirst + 1) * BPP;
  BlendTexelRows(texture.row(y0) + inFirst * BPP, texture.row(y1) + inFirst * BPP, count, fy,
                 texel0 + inFirst * BPP);
  if (first < 0) std::copy(texel0, texel0 + BPP, column.data());
  if (last > w - 1) std::copy(texel0 + (w - 1) * BPP, texel0 + w * BPP, texel0 + w * BPP);

  thread_local LevelSpanTaps taps;
  BlendAlongTaps<BPP, C>(column.data(), taps.For(start, step, span.x0, span.x1), span.x1 - span.x0,
                         span.row + 3 * span.x0);
  return true;
}

// A level span that lands every pixel on a texel centre, one texel per pixel, inside the texture, as
// when a frame is shown at its own size: each pixel is then its texel exactly, and the texels of
// the row are copied. The sample point moves linearly, so when the first and the last pixel fall on
// centres with no weight for the next texel, every pixel between does too. Returns false, drawing
// nothing, when the span does not qualify.
bool CopyTexelSpan(const Texture& texture, const ShadeSpan& span) {
  const int w = texture.width(), n = span.x1 - span.x0;
  const int64_t start = TexelAxis::Position(span.u, w), step = TexelAxis::Step(span.du, w);
  int64_t first, last, row;
  int f0, f1, fy;
  TexelAxis::Split(start, first, f0);
  TexelAxis::Split(start + step * (n - 1), last, f1);
  TexelAxis::Split(TexelAxis::Position(span.v, texture.height()), row, fy);
  if (f0 != 0 || f1 != 0 || fy != 0 || last - first != n - 1 || first < 0 || last > w - 1 || row < 0 ||
      row > texture.height() - 1)
    return false;
  std::memcpy(span.row + 3 * span.x0, texture.row(static_cast<int>(row)) + 3 * first,
              3 * static_cast<size_t>(n));
  return true;
}

template <int BPP, int C>
void ShadeSpanOf(const Texture& texture, const ShadeSpan& span) {
  if (span.dv != 0.0f) return ShadeAnySpan<BPP, C>(texture, span);
  if constexpr (BPP == 3 && C == 3)
    if (CopyTexelSpan(texture, span)) return;
  if (!ShadeLevelSpan<BPP, C>(texture, span)) ShadeAnySpan<BPP, C>(texture, span);
}

}  // namespace

const std::string& UnlitTextureShader::name() const {
  static const std::string n = kName;
  return n;
}

void UnlitTextureShader::Shade(const Material& material, const ShadeSpan& span) const {
  static const int mainTexId = PropertyToID("_MainTex");
  if (span.x1 <= span.x0) return;
  const Texture* texture = material.PeekTexture(mainTexId);
  if (!texture) {
    std::memset(span.row + 3 * span.x0, 255, 3 * static_cast<size_t>(span.x1 - span.x0));
    return;
  }
  switch (texture->format()) {
    case TextureFormat::RGB24:
      ShadeSpanOf<3, 3>(*texture, span);
      break;
    case TextureFormat::RGBA32:
      ShadeSpanOf<4, 3>(*texture, span);
      break;
    case TextureFormat::R8:
      ShadeSpanOf<1, 1>(*texture, span);
      break;
  }
}

}  // namespace facereel::engine
