/*
 * Gives access to the main texture property, looking its id up once on first use and reusing it.
 */
#include "engine/render/material.h"

namespace facereel::engine {
namespace {

int MainTexId() {
  static const int id = Shader::PropertyToID("_MainTex");
  return id;
}

}  // namespace

TexturePtr Material::mainTexture() const {
  return GetTexture(MainTexId());
}

void Material::set_mainTexture(TexturePtr texture) {
  SetTexture(MainTexId(), std::move(texture));
}

}  // namespace facereel::engine
