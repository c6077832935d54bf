/*
 * Fills one horizontal span of a row of three-byte pixels with the material's main texture,
 * without any lighting. Shade picks the loop for the texture's format once per span, so the loops
 * themselves test no format.
 */
#include "engine/unlit_texture_shader.h"

#include <cstring>

#include "engine/material.h"
#include "engine/texture_sampler.h"

namespace facereel::engine {
namespace {

template <int BPP>
void SampleColour(const Texture& texture, const ShadeSpan& span) {
  BilinearSampler sampler(texture, span.u, span.v, span.du, span.dv);
  // The span covers x0 up to but not including x1: x0 = 10 and x1 = 14 write bytes 30 to 41.
  uint8_t* out = span.row + 3 * span.x0;
  for (int x = span.x0; x < span.x1; ++x, out += 3) sampler.Next<BPP, 3>(out);
}

void SampleGrey(const Texture& texture, const ShadeSpan& span) {
  BilinearSampler sampler(texture, span.u, span.v, span.du, span.dv);
  uint8_t* out = span.row + 3 * span.x0;
  for (int x = span.x0; x < span.x1; ++x, out += 3) {
    sampler.Next<1, 1>(out);
    // The single channel is repeated, which makes the pixel grey.
    out[1] = out[2] = out[0];
  }
}

}  // namespace

const std::string& UnlitTextureShader::name() const {
  static const std::string n = kName;
  return n;
}

void UnlitTextureShader::Shade(const Material& material, const ShadeSpan& span) const {
  static const int mainTexId = PropertyToID("_MainTex");
  const TexturePtr texture = material.GetTexture(mainTexId);
  if (!texture) {
    // A material without a texture draws white.
    std::memset(span.row + 3 * span.x0, 255, 3 * static_cast<size_t>(span.x1 - span.x0));
    return;
  }
  switch (texture->format()) {
    case TextureFormat::RGB24:
      SampleColour<3>(*texture, span);
      break;
    case TextureFormat::RGBA32:
      SampleColour<4>(*texture, span);
      break;
    case TextureFormat::R8:
      SampleGrey(*texture, span);
      break;
  }
}

}  // namespace facereel::engine
