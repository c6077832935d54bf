#pragma once
// A material: a shader and named property values (floats and textures), addressed by name or by id.
#include <map>
#include <memory>
#include <string>

#include "engine/render/shader.h"
#include "engine/render/texture.h"

namespace facereel::engine {

class Material {
 public:
  explicit Material(ShaderPtr shader) : shader_(std::move(shader)) {}
  Material(const Material&) = default;
  Material& operator=(const Material&) = default;

  const ShaderPtr& shader() const { return shader_; }
  std::string name;
  // The rasteriser adds a one-pixel fringe outside the mesh's outline whose coverage falls from full to
  // none, so a blending shader draws the outline without a staircase.
  bool coverageEdges = false;

  void SetFloat(int id, float value) { floats_[id] = value; }
  void SetFloat(const std::string& name, float value) { SetFloat(Shader::PropertyToID(name), value); }
  float GetFloat(int id) const {
    auto it = floats_.find(id);
    return it == floats_.end() ? 0.0f : it->second;
  }
  float GetFloat(const std::string& name) const { return GetFloat(Shader::PropertyToID(name)); }

  void SetTexture(int id, TexturePtr texture) { textures_[id] = std::move(texture); }
  void SetTexture(const std::string& name, TexturePtr texture) {
    SetTexture(Shader::PropertyToID(name), std::move(texture));
  }
  TexturePtr GetTexture(int id) const {
    auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : it->second;
  }
  TexturePtr GetTexture(const std::string& name) const { return GetTexture(Shader::PropertyToID(name)); }
  // The texture without taking a share in it, for shaders: they look it up for every span on several
  // threads at once, and the shared count would bounce between the cores. nullptr when not set; valid
  // until the property is set again.
  const Texture* PeekTexture(int id) const {
    auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : it->second.get();
  }

  // "_MainTex".
  TexturePtr mainTexture() const;
  void set_mainTexture(TexturePtr texture);

 private:
  ShaderPtr shader_;
  std::map<int, float> floats_;
  std::map<int, TexturePtr> textures_;
};

using MaterialPtr = std::shared_ptr<Material>;

}  // namespace facereel::engine
