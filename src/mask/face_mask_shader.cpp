#include "mask/face_mask_shader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/material.h"
#include "engine/texture_sampler.h"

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
};

// The colour matrix in units of 1 / 4096, rows the output channels: (r, g, b) of 0..255 in,
// out_c = (m[c][0] r + m[c][1] g + m[c][2] b + 255 m[c][3]) / 4096.
struct ColourMatrix {
  int m[3][4];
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

// RGBA of "_MainTex" at the sampler's point (alpha 255 unless the texture has one).
template <TextureFormat F>
inline uint32_t ColourAt(BilinearSampler& sampler) {
  if constexpr (F == TextureFormat::RGB24) return sampler.Next<3, 3>() | 0xFF000000u;
  if constexpr (F == TextureFormat::RGBA32) return sampler.Next<4, 4>();
  const uint32_t grey = sampler.Next<1, 1>();
  return grey * 0x010101u | 0xFF000000u;
}

// Red of "_MaskTex" at the sampler's point.
template <TextureFormat F>
inline int CoverageAt(BilinearSampler& sampler) {
  if constexpr (F == TextureFormat::RGB24) return static_cast<int>(sampler.Next<3, 1>());
  if constexpr (F == TextureFormat::RGBA32) return static_cast<int>(sampler.Next<4, 1>());
  return static_cast<int>(sampler.Next<1, 1>());
}

inline void ApplyMatrix(const ColourMatrix& cm, int (&s)[3]) {
  int out[3];
  for (int c = 0; c < 3; ++c) {
    const int v = cm.m[c][0] * s[0] + cm.m[c][1] * s[1] + cm.m[c][2] * s[2] + cm.m[c][3] * 255 + 2048;
    out[c] = std::clamp(v >> 12, 0, 255);
  }
  for (int c = 0; c < 3; ++c) s[c] = out[c];
}

template <TextureFormat MainFormat, TextureFormat MaskFormat>
void Blend(BilinearSampler colour, BilinearSampler coverage, int keep, const uint8_t* lut,
           const ColourMatrix* matrix, const ShadeSpan& span) {
  uint8_t* out = span.row + 3 * span.x0;
  const bool fringe = span.coverage != 1 || span.dcoverage != 0;
  for (int x = span.x0; x < span.x1; ++x, out += 3) {
    int m = CoverageAt<MaskFormat>(coverage);
    if (fringe) {
      const float share =
          std::clamp(span.coverage + span.dcoverage * static_cast<float>(x - span.x0), 0.0f, 1.0f);
      m = Div255(m * RoundHalfAway(255 * share));
    }
    if (m == 0) {
      colour.Skip();
      continue;
    }
    const uint32_t src = ColourAt<MainFormat>(colour);
    const int alpha = Div255(Div255(m * static_cast<int>(src >> 24)) * keep);
    if (alpha == 0) continue;
    int s[3];
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) {
      s[c] = static_cast<int>((src >> (8 * c)) & 255);
      if (lut) s[c] = lut[s[c] * 3 + c];
    }
    if (matrix) ApplyMatrix(*matrix, s);
    if (span.hasColor) {
      // The mesh's vertex colours are offsets added to the corrected colour (0..255 units).
      const float dx = static_cast<float>(x - span.x0);
      for (int c = 0; c < 3; ++c)
        s[c] = std::clamp(s[c] + RoundHalfAway(span.color[c] + span.dcolor[c] * dx), 0, 255);
    }
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(Div255(s[c] * alpha + out[c] * (255 - alpha)));
  }
}

template <TextureFormat MainFormat>
void BlendWithMask(TextureFormat maskFormat, const BilinearSampler& colour, const BilinearSampler& coverage,
                   int keep, const uint8_t* lut, const ColourMatrix* matrix, const ShadeSpan& span) {
  switch (maskFormat) {
    case TextureFormat::RGB24:
      return Blend<MainFormat, TextureFormat::RGB24>(colour, coverage, keep, lut, matrix, span);
    case TextureFormat::RGBA32:
      return Blend<MainFormat, TextureFormat::RGBA32>(colour, coverage, keep, lut, matrix, span);
    case TextureFormat::R8:
      return Blend<MainFormat, TextureFormat::R8>(colour, coverage, keep, lut, matrix, span);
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
  const int keep = static_cast<int>(std::lround(255.0f * (1.0f - fade)));
  if (keep == 0) return;

  const Texture* main = material.PeekTexture(ids.mainTex);
  const Texture* mask = material.PeekTexture(ids.maskTex);
  const uint8_t* lut = LookupTable(material, ids);
  ColourMatrix matrixStorage;
  const ColourMatrix* matrix = ReadColourMatrix(material, ids, matrixStorage) ? &matrixStorage : nullptr;

  // A missing texture stands for white: full colour, full coverage.
  static const Texture white = [] {
    Texture t(1, 1, TextureFormat::RGB24);
    std::fill(t.rawData().begin(), t.rawData().end(), uint8_t{255});
    return t;
  }();
  const Texture& mainTexture = main ? *main : white;
  const Texture& maskTexture = mask ? *mask : white;
  const BilinearSampler colour(mainTexture, span.u, span.v, span.du, span.dv);
  const BilinearSampler coverage(maskTexture, span.u2, span.v2, span.du2, span.dv2);
  switch (mainTexture.format()) {
    case TextureFormat::RGB24:
      return BlendWithMask<TextureFormat::RGB24>(maskTexture.format(), colour, coverage, keep, lut, matrix,
                                                 span);
    case TextureFormat::RGBA32:
      return BlendWithMask<TextureFormat::RGBA32>(maskTexture.format(), colour, coverage, keep, lut, matrix,
                                                  span);
    case TextureFormat::R8:
      return BlendWithMask<TextureFormat::R8>(maskTexture.format(), colour, coverage, keep, lut, matrix,
                                              span);
  }
}

void RegisterFaceMaskShader() {
  static std::once_flag once;
  std::call_once(once, [] { engine::Shader::Register(std::make_shared<FaceMaskShader>()); });
}

}  // namespace facereel
