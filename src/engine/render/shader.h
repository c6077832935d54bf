#pragma once
// Shaders are C++ functions over one horizontal span of a triangle at a time. The rasteriser works
// out, for each covered span, where the span starts in both UV sets and how they change per pixel
// (orthographic projection keeps UVs linear along a row); the shader writes the span's pixels.
#include <cstdint>
#include <memory>
#include <string>

namespace facereel::engine {

class Material;

struct ShadeSpan {
  int x0, x1;              // pixels [x0, x1) of this row
  float u, v, du, dv;      // first UV set at x0 and per pixel
  float u2, v2, du2, dv2;  // second UV set at x0 and per pixel
  uint8_t* row;            // RGB pixels of the target row (3 bytes per pixel)
  // Share of each pixel the drawing covers, at x0 and per pixel: 1 and 0 inside a mesh; less along
  // the coverage fringe of a material with coverageEdges (shaders that blend scale their alpha by it).
  float coverage = 1, dcoverage = 0;
  // The mesh's vertex colours at x0 and per pixel, when it has them (hasColor).
  bool hasColor = false;
  float color[3] = {0, 0, 0}, dcolor[3] = {0, 0, 0};
};

class Shader {
 public:
  virtual ~Shader() = default;
  virtual const std::string& name() const = 0;
  virtual void Shade(const Material& material, const ShadeSpan& span) const = 0;

  // Registry of the built-in shaders by name; nullptr for an unknown name.
  static std::shared_ptr<const Shader> Find(const std::string& name);
  static void Register(std::shared_ptr<const Shader> shader);
  // Engine-wide ids of shader property names.
  static int PropertyToID(const std::string& name);
};

using ShaderPtr = std::shared_ptr<const Shader>;

}  // namespace facereel::engine
