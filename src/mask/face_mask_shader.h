#pragma once
// "FaceMask": draws the mask image over what is already on screen, with the coverage of the alpha
// mask, a fade and an optional colour lookup table. Properties, by name:
//   "_MainTex"          colour, sampled at the first UV set (RGB24, RGBA32 or R8; none: white)
//   "_MaskTex"          coverage in its red channel, at the second UV set (none: full coverage)
//   "_Fade"             0 shown .. 1 hidden (clamped to 0..1)
//   "_ColorCorrection"  >= 0.5 applies "_LUTTex"
//   "_LUTTex"           256 x 1 RGB24 lookup table (any other texture, or none: colours left alone)
//   "_ColorTransfer"    >= 0.5 applies "_ColorMatrix" (after the table, when both are on)
//   "_ColorMatrix"      24 x 1 R8: a 3 x 4 colour matrix, rows the output channels, as signed 16-bit
//                       units of 1 / 4096, low byte first (any other texture, or none: left alone)
//   "_Grain"            spread in levels of the grain added to the mask's colour (0 or less: none)
//   "_GrainSeed"        which frame's grain: a new seed gives new grain
//
// Exact arithmetic per pixel, with round(x) to the nearest integer (no ties can occur) and every
// sample the rounded bilinear value of engine/render/texture_sampler.h:
//   m = red of "_MaskTex" (255 without it);  a = alpha of "_MainTex" (255 unless RGBA32)
//   F = round(255 * (1 - fade));             A = round(round(m * a / 255) * F / 255)
//   src channel s = sample of "_MainTex", replaced by byte s * 3 + channel of "_LUTTex" when applied,
//   then, when the matrix is applied, s_c = clamp((m_c0 s_r + m_c1 s_g + m_c2 s_b + 255 m_c3 + 2048) >> 12)
//   then, when the mesh has vertex colours, s_c = clamp(s_c + round(interpolated colour_c), 0, 255)
//   (the colours are offsets that carry the frame's colour at the outline into the mask)
//   then, with grain, s_c = clamp(s_c + g, 0, 255) for all three channels alike, g the rounded grain
//   offset of the "_MainTex" texel (floor(u * width), floor(v * height)) and the seed: a hash's two
//   bytes summed less 255, times round(256 * grain / 104.1) / 256 (spread: grain levels)
//   out = round((s * A + dst * (255 - A)) / 255)
// Pixels with A = 0 are left untouched. On a span of partial coverage (the rasteriser's fringe) m is
// first scaled: m = round(m * round(255 * coverage) / 255), coverage taken at the pixel and clamped to 0..1.
#include <string>

#include "engine/render/shader.h"

namespace facereel {

class FaceMaskShader final : public engine::Shader {
 public:
  static constexpr const char* kName = "FaceMask";
  const std::string& name() const override;
  void Shade(const engine::Material& material, const engine::ShadeSpan& span) const override;
};

// Ensures engine::Shader::Find("FaceMask") gives the mask shader. Idempotent and thread-safe.
void RegisterFaceMaskShader();

}  // namespace facereel
