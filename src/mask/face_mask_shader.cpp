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
};

const PropertyIds& Ids() {
  static const PropertyIds ids;
  return ids;
}

// round(x / 255) for 0 <= x <= 255 * 255.
inline int Div255(int x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// Samples "_MainTex" as RGBA (alpha 255 unless the texture has one).
struct ColourSource {
  const Texture* texture;
  BilinearSampler sampler;

  void Next(uint8_t* rgba) {
    switch (texture->format()) {
      case TextureFormat::RGB24:
        sampler.Next<3, 3>(rgba);
        rgba[3] = 255;
        break;
      case TextureFormat::RGBA32:
        sampler.Next<4, 4>(rgba);
        break;
      case TextureFormat::R8:
        sampler.Next<1, 1>(rgba);
        rgba[1] = rgba[2] = rgba[0];
        rgba[3] = 255;
        break;
    }
  }
};

int Coverage(const Texture& mask, BilinearSampler& sampler) {
  uint8_t red = 0;
  switch (mask.format()) {
    case TextureFormat::RGB24:
      sampler.Next<3, 1>(&red);
      break;
    case TextureFormat::RGBA32:
      sampler.Next<4, 1>(&red);
      break;
    case TextureFormat::R8:
      sampler.Next<1, 1>(&red);
      break;
  }
  return red;
}

const uint8_t* LookupTable(const Material& material, const PropertyIds& ids, engine::TexturePtr& holder) {
  if (material.GetFloat(ids.colorCorrection) < 0.5f) return nullptr;
  holder = material.GetTexture(ids.lutTex);
  if (!holder || holder->format() != TextureFormat::RGB24 || holder->width() != 256) return nullptr;
  return holder->row(0);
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

  const engine::TexturePtr main = material.GetTexture(ids.mainTex);
  const engine::TexturePtr mask = material.GetTexture(ids.maskTex);
  engine::TexturePtr lutHolder;
  const uint8_t* lut = LookupTable(material, ids, lutHolder);

  // Without a main texture the colour is white; a 1 x 1 white texel keeps one code path.
  static const Texture white = [] {
    Texture t(1, 1, TextureFormat::RGB24);
    t.rawData()[0] = t.rawData()[1] = t.rawData()[2] = 255;
    return t;
  }();
  ColourSource colour{main ? main.get() : &white,
                      BilinearSampler(main ? *main : white, span.u, span.v, span.du, span.dv)};
  BilinearSampler coverage(mask ? *mask : white, span.u2, span.v2, span.du2, span.dv2);

  uint8_t* out = span.row + 3 * span.x0;
  for (int x = span.x0; x < span.x1; ++x, out += 3) {
    const int m = mask ? Coverage(*mask, coverage) : 255;
    if (m == 0) {
      colour.sampler.Skip();
      continue;
    }
    uint8_t src[4];
    colour.Next(src);
    const int alpha = Div255(Div255(m * src[3]) * keep);
    if (alpha == 0) continue;
    for (int c = 0; c < 3; ++c) {
      const int s = lut ? lut[src[c] * 3 + c] : src[c];
      out[c] = static_cast<uint8_t>(Div255(s * alpha + out[c] * (255 - alpha)));
    }
  }
}

void RegisterFaceMaskShader() {
  static std::once_flag once;
  std::call_once(once, [] { engine::Shader::Register(std::make_shared<FaceMaskShader>()); });
}

}  // namespace facereel
