#include "mask/face_mask_shader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/render/material.h"
#include "engine/render/texture_sampler.h"

namespace facereel {
namespace {

using engine::BilinearSampler;
using engine::Material;
using engine::ShadeSpan;
using engine::Texture;
using engine::TextureFormat;

struct PropertyIds {
  int mainTex = engine::Shader::PropertyToID("_MainTex");
  int maskTex = engine::Shader::PropertyToID("_MaskTex");
  int fade = engine::Shader::PropertyToID("_Fade");
  int colorCorrection = engine::Shader::PropertyToID("_ColorCorrection");
  int lutTex = engine::Shader::PropertyToID("_LUTTex");
  int colorTransfer = engine::Shader::PropertyToID("_ColorTransfer");
  int colorMatrix = engine::Shader::PropertyToID("_ColorMatrix");
  int grain = engine::Shader::PropertyToID("_Grain");
  int grainSeed = engine::Shader::PropertyToID("_GrainSeed");
};

// The colour matrix in units of 1 / 4096, rows the output channels: (r, g, b) of 0..255 in,
// out_c = (m[c][0] r + m[c][1] g + m[c][2] b + 255 m[c][3]) / 4096. Rows of four 16-bit entries, so
// the vector path loads them straight into its lanes.
struct ColourMatrix {
  int16_t m[3][4];
};

constexpr int kColorMatrixTexWidth = 24;

const PropertyIds& Ids() {
  static const PropertyIds ids;
  return ids;
}

// round(x / 255) for 0 <= x <= 255 * 255.
inline int Div255(int x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// std::lround of a float well inside int's range, without the library call in the pixel loop: the
// float widened to double and moved half away from zero is exact, so truncating it rounds the same.
inline int RoundHalfAway(float x) {
  const double d = x;
  return static_cast<int>(d < 0 ? d - 0.5 : d + 0.5);
}

// What a span's pixels share, looked up once for the span.
struct SpanSetup {
  int keep;                    // round(255 * (1 - fade))
  const uint8_t* lut;          // nullptr: no table
  const ColourMatrix* matrix;  // nullptr: no matrix
  int grain = 0;               // the grain's spread in 1/256 levels per unit of GrainNoise; 0: none
  uint32_t seed = 0;
  int mainWidth = 1, mainHeight = 1;
};

// The spread of GrainNoise: two uniform bytes summed, less 255, spread 255 * sqrt(2 / 12).
constexpr float kGrainNoiseSpread = 104.1f;

// A value of -255..255 for one texel of "_MainTex" in one frame: the grain moves with the face's
// texels, as fine as the picture's pixels where the mask image is drawn at the face's size, and is
// new in every frame.
[[gnu::always_inline]] inline int GrainNoise(int x, int y, uint32_t seed) {
  uint32_t h =
      static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<int>(h & 255u) + static_cast<int>((h >> 8) & 255u) - 255;
}

// The grain's offset at pixel x of a span, in levels. Always inlined: left to the compiler it was a
// call for every pixel of a grained mask.
[[gnu::always_inline]] inline int GrainAt(const SpanSetup& setup, const ShadeSpan& span, int x) {
  const float dx = static_cast<float>(x - span.x0);
  const int tx = static_cast<int>((span.u + span.du * dx) * static_cast<float>(setup.mainWidth));
  const int ty = static_cast<int>((span.v + span.dv * dx) * static_cast<float>(setup.mainHeight));
  const int n = GrainNoise(tx, ty, setup.seed) * setup.grain;
  return n >= 0 ? (n + 128) >> 8 : -((-n + 128) >> 8);
}

// Red of "_MaskTex" at the sampler's point.
template <TextureFormat F, bool kClamp>
[[gnu::always_inline]] inline int CoverageAt(BilinearSampler& sampler) {
  return static_cast<int>(BilinearSampler::Channel(sampler.NextTaps<engine::BytesPerPixel(F), kClamp>(), 0));
}

#if defined(__SSE2__)

// One texel as RGBA bytes (alpha 255 unless the texture has one). RGB24 reads its three bytes alone:
// the last texel ends the buffer.
template <TextureFormat F>
inline __m128i TexelAt(const uint8_t* p) {
  uint32_t v;
  if constexpr (F == TextureFormat::RGBA32) std::memcpy(&v, p, 4);
  if constexpr (F == TextureFormat::RGB24) v = p[0] | p[1] << 8 | p[2] << 16 | 0xFF000000u;
  if constexpr (F == TextureFormat::R8) v = p[0] * 0x010101u | 0xFF000000u;
  return _mm_cvtsi32_si128(static_cast<int>(v));
}

// RGBA of "_MainTex" at the sampler's point as 16-bit lanes r, g, b, a, r, g, b, a: the bilinear
// sample of all four channels at once, with the sampler's exact integer arithmetic.
template <TextureFormat F, bool kClamp>
[[gnu::always_inline]] inline __m128i ColourAt(BilinearSampler& sampler) {
  const BilinearSampler::Taps t = sampler.NextTaps<engine::BytesPerPixel(F), kClamp>();
  const __m128i zero = _mm_setzero_si128();
  // Both rows blended across in one go: a (256 - fx) + b fx <= 255 * 256 fits 16 unsigned bits.
  const __m128i left = _mm_unpacklo_epi8(_mm_unpacklo_epi32(TexelAt<F>(t.a), TexelAt<F>(t.c)), zero);
  const __m128i right = _mm_unpacklo_epi8(_mm_unpacklo_epi32(TexelAt<F>(t.b), TexelAt<F>(t.d)), zero);
  const __m128i rows = _mm_add_epi16(_mm_mullo_epi16(left, _mm_set1_epi16(static_cast<int16_t>(256 - t.fx))),
                                     _mm_mullo_epi16(right, _mm_set1_epi16(static_cast<int16_t>(t.fx))));
  // The blend between the rows needs 32 bits: the products' low and high halves, interleaved.
  const __m128i weights = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(256 - t.fy)),
                                             _mm_set1_epi16(static_cast<int16_t>(t.fy)));
  const __m128i lo = _mm_mullo_epi16(rows, weights), hi = _mm_mulhi_epu16(rows, weights);
  const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi)),
                                    _mm_set1_epi32(32768));
  const __m128i channels = _mm_srli_epi32(sum, 16);
  return _mm_packs_epi32(channels, channels);
}

// The table is a gather, which SSE2 lacks: one channel at a time, the result in the same lanes.
inline __m128i Lookup(const uint8_t* lut, __m128i s) {
  const int r = lut[_mm_extract_epi16(s, 0) * 3], g = lut[_mm_extract_epi16(s, 1) * 3 + 1],
            b = lut[_mm_extract_epi16(s, 2) * 3 + 2];
  return _mm_setr_epi16(static_cast<int16_t>(r), static_cast<int16_t>(g), static_cast<int16_t>(b), 0,
                        static_cast<int16_t>(r), static_cast<int16_t>(g), static_cast<int16_t>(b), 0);
}

// The matrix's rows as 16-bit lanes: rows 0 and 1, then row 2 and zeros.
struct MatrixLanes {
  __m128i rows01, row2;
  explicit MatrixLanes(const ColourMatrix& cm)
      : rows01(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cm.m[0]))),
        row2(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cm.m[2]))) {}
};

// (r, g, b, 255) dotted with each row in pairs (madd), the pairs then summed; clamped to 0..255.
inline __m128i ApplyMatrix(const MatrixLanes& cm, __m128i s) {
  const __m128i rgb1 = _mm_or_si128(_mm_and_si128(s, _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0)),
                                    _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255));
  const __m128 pairs01 = _mm_castsi128_ps(_mm_madd_epi16(rgb1, cm.rows01));
  const __m128 pairs2 = _mm_castsi128_ps(_mm_madd_epi16(rgb1, cm.row2));
  const __m128i first = _mm_castps_si128(_mm_shuffle_ps(pairs01, pairs2, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i second = _mm_castps_si128(_mm_shuffle_ps(pairs01, pairs2, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m128i v = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(first, second), _mm_set1_epi32(2048)), 12);
  const __m128i packed = _mm_packs_epi32(v, v);
  return _mm_min_epi16(_mm_max_epi16(packed, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// RoundHalfAway of four floats, in double as the scalar one (out of range: the same 0x80000000).
inline __m128i RoundHalfAway(__m128 x) {
  const __m128d sign = _mm_set1_pd(-0.0), half = _mm_set1_pd(0.5);
  const __m128d lo = _mm_cvtps_pd(x), hi = _mm_cvtps_pd(_mm_movehl_ps(x, x));
  const __m128d loRounded = _mm_add_pd(lo, _mm_or_pd(_mm_and_pd(lo, sign), half));
  const __m128d hiRounded = _mm_add_pd(hi, _mm_or_pd(_mm_and_pd(hi, sign), half));
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(loRounded), _mm_cvttpd_epi32(hiRounded));
}

// s + round(colour + dcolour dx), clamped to 0..255. Offsets beyond 16 bits saturate, which clamps
// the same.
inline __m128i AddOffsets(__m128i s, __m128 colour, __m128 dcolour, float dx) {
  const __m128i offsets = RoundHalfAway(_mm_add_ps(colour, _mm_mul_ps(dcolour, _mm_set1_ps(dx))));
  const __m128i sum = _mm_adds_epi16(s, _mm_packs_epi32(offsets, offsets));
  return _mm_min_epi16(_mm_max_epi16(sum, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// out = Div255(s alpha + out (255 - alpha)) for r, g, b; every step fits 16 unsigned bits.
inline void BlendOver(uint8_t* out, __m128i s, int alpha) {
  const __m128i dst =
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(out[0] | out[1] << 8 | out[2] << 16), _mm_setzero_si128());
  __m128i x = _mm_add_epi16(_mm_mullo_epi16(s, _mm_set1_epi16(static_cast<int16_t>(alpha))),
                            _mm_mullo_epi16(dst, _mm_set1_epi16(static_cast<int16_t>(255 - alpha))));
  x = _mm_add_epi16(x, _mm_set1_epi16(128));
  x = _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
  const uint32_t rgb = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(x, x)));
  out[0] = static_cast<uint8_t>(rgb);
  out[1] = static_cast<uint8_t>(rgb >> 8);
  out[2] = static_cast<uint8_t>(rgb >> 16);
}

#else

// RGBA of "_MainTex" at the sampler's point (alpha 255 unless the texture has one).
template <TextureFormat F, bool kClamp>
[[gnu::always_inline]] inline uint32_t ColourAt(BilinearSampler& sampler) {
  const BilinearSampler::Taps t = sampler.NextTaps<engine::BytesPerPixel(F), kClamp>();
  if constexpr (F == TextureFormat::R8) return BilinearSampler::Channel(t, 0) * 0x010101u | 0xFF000000u;
  const uint32_t alpha = F == TextureFormat::RGBA32 ? BilinearSampler::Channel(t, 3) : 255;
  return BilinearSampler::Channel(t, 0) | BilinearSampler::Channel(t, 1) << 8 |
         BilinearSampler::Channel(t, 2) << 16 | alpha << 24;
}

inline void ApplyMatrix(const ColourMatrix& cm, int (&s)[3]) {
  int out[3];
  for (int c = 0; c < 3; ++c) {
    const int v = cm.m[c][0] * s[0] + cm.m[c][1] * s[1] + cm.m[c][2] * s[2] + cm.m[c][3] * 255 + 2048;
    out[c] = std::clamp(v >> 12, 0, 255);
  }
  for (int c = 0; c < 3; ++c) s[c] = out[c];
}

#endif

// The span's pixels. kClamp false: both samplers stay inside their textures over the whole span.
template <TextureFormat MainFormat, TextureFormat MaskFormat, bool kClamp>
void Blend(BilinearSampler colour, BilinearSampler coverage, const SpanSetup& setup, const ShadeSpan& span) {
  uint8_t* out = span.row + 3 * span.x0;
  const bool fringe = span.coverage != 1 || span.dcoverage != 0;
#if defined(__SSE2__)
  const __m128 offset = _mm_setr_ps(span.color[0], span.color[1], span.color[2], 0);
  const __m128 dOffset = _mm_setr_ps(span.dcolor[0], span.dcolor[1], span.dcolor[2], 0);
  const MatrixLanes matrix(setup.matrix ? *setup.matrix : ColourMatrix{});
#endif
  for (int x = span.x0; x < span.x1; ++x, out += 3) {
    int m = CoverageAt<MaskFormat, kClamp>(coverage);
    if (fringe) {
      const float share =
          std::clamp(span.coverage + span.dcoverage * static_cast<float>(x - span.x0), 0.0f, 1.0f);
      m = Div255(m * RoundHalfAway(255 * share));
    }
    if (m == 0) {
      colour.Skip();
      continue;
    }
#if defined(__SSE2__)
    __m128i s = ColourAt<MainFormat, kClamp>(colour);
    const int alpha = Div255(Div255(m * _mm_extract_epi16(s, 3)) * setup.keep);
    if (alpha == 0) continue;
    if (setup.lut) s = Lookup(setup.lut, s);
    if (setup.matrix) s = ApplyMatrix(matrix, s);
    // The mesh's vertex colours are offsets added to the corrected colour (0..255 units).
    if (span.hasColor) s = AddOffsets(s, offset, dOffset, static_cast<float>(x - span.x0));
    if (setup.grain) {
      const auto g = static_cast<int16_t>(GrainAt(setup, span, x));
      const __m128i sum = _mm_adds_epi16(s, _mm_setr_epi16(g, g, g, 0, g, g, g, 0));
      s = _mm_min_epi16(_mm_max_epi16(sum, _mm_setzero_si128()), _mm_set1_epi16(255));
    }
    BlendOver(out, s, alpha);
#else
    const uint32_t src = ColourAt<MainFormat, kClamp>(colour);
    const int alpha = Div255(Div255(m * static_cast<int>(src >> 24)) * setup.keep);
    if (alpha == 0) continue;
    int s[3];
    for (int c = 0; c < 3; ++c) {
      s[c] = static_cast<int>((src >> (8 * c)) & 255);
      if (setup.lut) s[c] = setup.lut[s[c] * 3 + c];
    }
    if (setup.matrix) ApplyMatrix(*setup.matrix, s);
    if (span.hasColor) {
      // The mesh's vertex colours are offsets added to the corrected colour (0..255 units).
      const float dx = static_cast<float>(x - span.x0);
      for (int c = 0; c < 3; ++c)
        s[c] = std::clamp(s[c] + RoundHalfAway(span.color[c] + span.dcolor[c] * dx), 0, 255);
    }
    if (setup.grain) {
      const int g = GrainAt(setup, span, x);
      for (int c = 0; c < 3; ++c) s[c] = std::clamp(s[c] + g, 0, 255);
    }
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(Div255(s[c] * alpha + out[c] * (255 - alpha)));
#endif
  }
}

// Most spans lie inside both textures: their pixels skip the clamp to the edge.
template <TextureFormat MainFormat, TextureFormat MaskFormat>
void BlendSpan(const BilinearSampler& colour, const BilinearSampler& coverage, const SpanSetup& setup,
               const ShadeSpan& span) {
  const int n = span.x1 - span.x0;
  if (colour.StaysInside(n) && coverage.StaysInside(n))
    return Blend<MainFormat, MaskFormat, false>(colour, coverage, setup, span);
  Blend<MainFormat, MaskFormat, true>(colour, coverage, setup, span);
}

template <TextureFormat MainFormat>
void BlendWithMask(TextureFormat maskFormat, const BilinearSampler& colour, const BilinearSampler& coverage,
                   const SpanSetup& setup, const ShadeSpan& span) {
  switch (maskFormat) {
    case TextureFormat::RGB24:
      return BlendSpan<MainFormat, TextureFormat::RGB24>(colour, coverage, setup, span);
    case TextureFormat::RGBA32:
      return BlendSpan<MainFormat, TextureFormat::RGBA32>(colour, coverage, setup, span);
    case TextureFormat::R8:
      return BlendSpan<MainFormat, TextureFormat::R8>(colour, coverage, setup, span);
  }
}

bool ReadColourMatrix(const Material& material, const PropertyIds& ids, ColourMatrix& out) {
  if (material.GetFloat(ids.colorTransfer) < 0.5f) return false;
  const Texture* t = material.PeekTexture(ids.colorMatrix);
  if (!t || t->format() != TextureFormat::R8 || t->width() != kColorMatrixTexWidth) return false;
  const uint8_t* b = t->row(0);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k, b += 2)
      out.m[c][k] = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
  return true;
}

const uint8_t* LookupTable(const Material& material, const PropertyIds& ids) {
  if (material.GetFloat(ids.colorCorrection) < 0.5f) return nullptr;
  const Texture* table = material.PeekTexture(ids.lutTex);
  if (!table || table->format() != TextureFormat::RGB24 || table->width() != 256) return nullptr;
  return table->row(0);
}

}  // namespace

const std::string& FaceMaskShader::name() const {
  static const std::string n = kName;
  return n;
}

void FaceMaskShader::Shade(const Material& material, const ShadeSpan& span) const {
  const PropertyIds& ids = Ids();
  const float fade = std::clamp(material.GetFloat(ids.fade), 0.0f, 1.0f);
  const int keep = RoundHalfAway(255.0f * (1.0f - fade));
  if (keep == 0) return;

  const Texture* main = material.PeekTexture(ids.mainTex);
  const Texture* mask = material.PeekTexture(ids.maskTex);
  ColourMatrix matrix;
  SpanSetup setup{keep, LookupTable(material, ids),
                  ReadColourMatrix(material, ids, matrix) ? &matrix : nullptr};

  // A missing texture stands for white: full colour, full coverage.
  static const Texture white = [] {
    Texture t(1, 1, TextureFormat::RGB24);
    std::fill(t.rawData().begin(), t.rawData().end(), uint8_t{255});
    return t;
  }();
  const Texture& mainTexture = main ? *main : white;
  const Texture& maskTexture = mask ? *mask : white;
  setup.grain = RoundHalfAway(256.0f * std::max(0.0f, material.GetFloat(ids.grain)) / kGrainNoiseSpread);
  setup.seed = static_cast<uint32_t>(material.GetFloat(ids.grainSeed));
  setup.mainWidth = mainTexture.width();
  setup.mainHeight = mainTexture.height();
  const BilinearSampler colour(mainTexture, span.u, span.v, span.du, span.dv);
  const BilinearSampler coverage(maskTexture, span.u2, span.v2, span.du2, span.dv2);
  switch (mainTexture.format()) {
    case TextureFormat::RGB24:
      return BlendWithMask<TextureFormat::RGB24>(maskTexture.format(), colour, coverage, setup, span);
    case TextureFormat::RGBA32:
      return BlendWithMask<TextureFormat::RGBA32>(maskTexture.format(), colour, coverage, setup, span);
    case TextureFormat::R8:
      return BlendWithMask<TextureFormat::R8>(maskTexture.format(), colour, coverage, setup, span);
  }
}

void RegisterFaceMaskShader() {
  static std::once_flag once;
  std::call_once(once, [] { engine::Shader::Register(std::make_shared<FaceMaskShader>()); });
}

}  // namespace facereel
