#pragma once
// Draws the grey coverage texture of the face mask: white inside an outline polygon, black outside and
// inside hole polygons, with box-blurred edges (the outline's three times as wide as the holes').
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace facereel {

class AlphaMaskTextureCreater {
 public:
  // Points are texture coordinates (u right, v up, 0..1); a point is drawn at column u * width and row
  // height - v * height of a top-row-first canvas, computed in float32 and truncated.
  // Requires: width, height >= 1 (truncated toward zero to whole pixels). Polygons are filled as convex
  //   polygons; the caller supplies sensible ones.
  // Ensures: a new RGB24 texture of width x height pixels, R = G = B everywhere, whose texel at (u, v)
  //   shows what was drawn for (u, v). The value is the bitwise XOR of the outline canvas blurred with a
  //   (width * 0.03) x (height * 0.03) box (border reflected) and the hole canvas blurred with a
  //   (width * 0.01) x (height * 0.01) box (constant black border). A kernel side below one pixel is
  //   taken as one pixel, i.e. no blur in that direction.
  static std::shared_ptr<engine::Texture> CreateAlphaMaskTexture(
      float width, float height, const std::vector<engine::Vector2>& baseArea,
      const std::vector<std::vector<engine::Vector2>>& exclusionAreas);
};

}  // namespace facereel
