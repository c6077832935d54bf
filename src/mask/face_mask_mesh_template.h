#pragma once
// The mask mesh template: 68 vertices laid out from the default landmark set in the square -0.5..0.5
// (y up), with a fixed triangulation of the face. Its second UV set lays out the alpha mask texture.
#include "engine/render/mesh.h"

namespace facereel {

// Size of the mask material's "_MaskTex" alpha texture.
inline constexpr int kFaceMaskTextureSize = 512;

// The default set's image size: point (px, py) becomes vertex (px / W - 0.5, 0.5 - py / H). Large
// enough for the face with its forehead arc to stay inside the square.
inline constexpr float kFaceMaskImageWidth = 300;
inline constexpr float kFaceMaskImageHeight = 300;

// Ensures: 68 vertices (z = 0) in point order, triangles over the jaw-brow outline only (eyes and
// mouth covered), uv = uv2 = (x + 0.5, y + 0.5), normals and bounds computed.
engine::Mesh MakeFaceMaskMesh();

}  // namespace facereel
