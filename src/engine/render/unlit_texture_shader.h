#pragma once
// "Unlit/Texture": opaque. Each pixel becomes the bilinear sample of "_MainTex" at the first UV set
// (exact arithmetic in engine/render/texture_sampler.h). RGB24 gives its colour, RGBA32 its colour with the
// alpha ignored, R8 a grey; a material without "_MainTex" draws white.
#include <string>

#include "engine/render/shader.h"

namespace facereel::engine {

class UnlitTextureShader final : public Shader {
 public:
  static constexpr const char* kName = "Unlit/Texture";
  const std::string& name() const override;
  void Shade(const Material& material, const ShadeSpan& span) const override;
};

}  // namespace facereel::engine
