#pragma once
// A coverage texture whose edges fall off smoothly to nothing at the outline itself, so that the mesh's
// border is never seen: inside the outline the coverage rises from 0 to full over a band of its own,
// wider over the forehead, and it falls to 0 again towards each hole.
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace facereel {

struct FeatherWidths {
  float outline = 0.06f;  // band inside the outline, as a share of the texture width
  float forehead = 2.5f;  // the band's growth towards the outline's top (1: as wide as elsewhere)
  float holes = 0.02f;    // band outside each hole, as a share of the texture width
};

// Points are texture coordinates (u right, v up, 0..1) as for AlphaMaskTextureCreater.
// Requires: width, height >= 1; widths.outline > 0.
// Ensures: a new RGB24 texture of width x height, R = G = B, texel (u, v) showing coverage at (u, v):
//   0 outside the outline and inside the holes, 255 beyond the bands, smoothstep(distance / band) within
//   them. The outline's band is widths.outline below the outline's middle row and grows linearly to
//   widths.outline * widths.forehead at its top row. Coverage from the outline and the holes multiply.
std::shared_ptr<engine::Texture> CreateFeatheredAlphaMask(
    float width, float height, const std::vector<engine::Vector2>& baseArea,
    const std::vector<std::vector<engine::Vector2>>& holes, const FeatherWidths& widths);

}  // namespace facereel
