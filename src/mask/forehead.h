#pragma once
// Forehead extension of the 68-point face: five points in an arc above the brows (points 68 to 72),
// the thirteen triangles that join them to the mask mesh, and the choice of the alpha mask's outline
// and holes from a mesh's UV points.
#include <array>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

namespace facereel {

// Triangles appended by ExtendForehead, three vertex indices each; 68..72 are the forehead vertices.
extern const std::array<int, 39> kForeheadTriangles;

// Requires points.size() == 68, else engine::ArgumentException("Invalid face landmark points",
//   "points") with the list unchanged.
// Ensures: points 0..67 unchanged; appended, with d = p[27] - p[30] and c = (p[19] + p[24]) * 0.5:
//   p[26] + 0.8 d, p[24] + d, c + 1.1 d, p[19] + d, p[17] + 0.8 d (float32 arithmetic). The arc does
//   not depend on the direction of y, so image points and mesh vertices alike can be extended.
void AddForeheadPoints(std::vector<engine::Vector2>& points);

// Requires mesh.vertexCount() == 68, else engine::ArgumentException("Invalid face mask mesh", "mesh")
//   with the mesh unchanged. The mesh is expected to lie in the square -0.5..0.5 in x and y.
// Ensures: 73 vertices (the old x, y plus the forehead points, all with z = 0); the old triangles
//   followed by kForeheadTriangles; uv[i] = uv2[i] = (x + 0.5, y + 0.5); normals and bounds recomputed.
void ExtendForehead(engine::Mesh& mesh);

// The polygons the alpha mask is drawn from: the face outline and the holes cut into it.
struct AlphaMaskPolygons {
  std::vector<engine::Vector2> baseArea;
  std::vector<std::vector<engine::Vector2>> exclusionAreas;
};

// Requires uv.size() is 68 or 73, else engine::ArgumentException("Invalid face landmark points", "uv").
// Ensures: baseArea = uv[0..16] then, with 73 points, uv[68..72] (22 points), or with 68 points the
//   brows backwards uv[26, 25, 24, 23, 20, 19, 18, 17] (25 points). exclusionAreas = the first eye
//   uv[36..41] and the second eye uv[42..47] when makeBothEyesTransparent, then the mouth opening
//   uv[60..67] when makeMouthTransparent, in that order.
AlphaMaskPolygons SelectAlphaMaskPolygons(const std::vector<engine::Vector2>& uv,
                                          bool makeBothEyesTransparent, bool makeMouthTransparent);

// The mask's alpha texture (width x height, RGB24) for a mesh with the given UV points: white inside
// the outline, black outside and in the chosen holes, soft edges. Same requirement on uv as above.
// feather 0 draws it with AlphaMaskTextureCreater (edges blurred across the outline); feather > 0
// with CreateFeatheredAlphaMask, the outline's band that share of the width (the holes' a third of it).
std::shared_ptr<engine::Texture> CreateFaceMaskAlphaMaskTexture(float width, float height,
                                                                const std::vector<engine::Vector2>& uv,
                                                                bool makeBothEyesTransparent,
                                                                bool makeMouthTransparent, float feather = 0);

}  // namespace facereel
