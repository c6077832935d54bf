/*
 * Adds five points above the brows of a 68-point face and picks the outline and holes for its
 * alpha texture. ExtendForehead takes its new vertices from AddForeheadPoints and joins them on
 * with kForeheadTriangles, so the order of the points and the indices in the table must change
 * together. The UVs it writes can then go to CreateFaceMaskAlphaMaskTexture, which tells an
 * extended face from a plain one by the point count alone.
 */
#include "mask/forehead.h"

#include "engine/core/errors.h"
#include "mask/alpha_mask_texture_creater.h"
#include "mask/feathered_alpha_mask.h"

namespace facereel {

using engine::Vector2;

// The strip runs from 16 along the brows to 0 and steps straight from 23 to 20, passing over 21
// and 22 as the 68-point outline does.
const std::array<int, 39> kForeheadTriangles{
    68, 16, 26, 68, 26, 25, 69, 68, 25, 69, 25, 24, 69, 24, 23, 70, 69, 23, 70, 23,
    20, 71, 70, 20, 71, 20, 19, 71, 19, 18, 72, 71, 18, 72, 18, 17, 72, 17, 0,
};

void AddForeheadPoints(std::vector<Vector2>& points) {
  if (points.size() != 68) throw engine::ArgumentException("Invalid face landmark points", "points");
  // Measured on the face itself, so the arc grows and tilts with it. With p[27] = (0, 0.1) and
  // p[30] = (0, -0.1), d is (0, 0.2), and p[24] = (0.1, 0.2) gives point 69 at (0.1, 0.4).
  const Vector2 d = points[27] - points[30];
  const Vector2 c = (points[19] + points[24]) * 0.5f;
  points.reserve(73);
  points.push_back(points[26] + 0.8f * d);
  points.push_back(points[24] + d);
  points.push_back(c + 1.1f * d);
  points.push_back(points[19] + d);
  points.push_back(points[17] + 0.8f * d);
}

void ExtendForehead(engine::Mesh& mesh) {
  if (mesh.vertexCount() != 68) throw engine::ArgumentException("Invalid face mask mesh", "mesh");
  std::vector<Vector2> points;
  points.reserve(73);
  for (const auto& v : mesh.vertices()) points.push_back({v.x, v.y});
  AddForeheadPoints(points);

  std::vector<engine::Vector3> vertices;
  std::vector<Vector2> uv;
  vertices.reserve(points.size());
  uv.reserve(points.size());
  for (const auto& p : points) {
    vertices.push_back({p.x, p.y, 0});
    // Not clamped: a forehead vertex at y = 0.6 gets v = 1.1.
    uv.push_back({p.x + 0.5f, p.y + 0.5f});
  }
  std::vector<int> triangles = mesh.triangles();
  triangles.insert(triangles.end(), kForeheadTriangles.begin(), kForeheadTriangles.end());

  // Vertices go first, so that indices 68 to 72 exist when the triangles are set.
  mesh.SetVertices(std::move(vertices));
  mesh.SetTriangles(std::move(triangles));
  // The copy must come before the move, which gives up the contents of uv.
  mesh.SetUV2(uv);
  mesh.SetUV(std::move(uv));
  mesh.RecalculateNormals();
  mesh.RecalculateBounds();
}

namespace {

std::vector<Vector2> Pick(const std::vector<Vector2>& uv, int first, int last) {
  // Here last is inclusive, hence the + 1: 36 to 41 gives six points.
  return {uv.begin() + first, uv.begin() + last + 1};
}

}  // namespace

AlphaMaskPolygons SelectAlphaMaskPolygons(const std::vector<Vector2>& uv, bool makeBothEyesTransparent,
                                          bool makeMouthTransparent) {
  if (uv.size() != 68 && uv.size() != 73)
    throw engine::ArgumentException("Invalid face landmark points", "uv");
  AlphaMaskPolygons polygons;
  polygons.baseArea = Pick(uv, 0, 16);
  if (uv.size() == 73) {
    // The arc carries on from point 16 and ends beside point 0, so the outline closes without
    // crossing itself.
    for (int i = 68; i <= 72; ++i) polygons.baseArea.push_back(uv[i]);
  } else {
    // The inner brow ends 21 and 22 are left out so the outline does not dip between the brows.
    for (int i : {26, 25, 24, 23, 20, 19, 18, 17}) polygons.baseArea.push_back(uv[i]);
  }
  if (makeBothEyesTransparent) {
    polygons.exclusionAreas.push_back(Pick(uv, 36, 41));
    polygons.exclusionAreas.push_back(Pick(uv, 42, 47));
  }
  if (makeMouthTransparent) polygons.exclusionAreas.push_back(Pick(uv, 60, 67));
  return polygons;
}

std::shared_ptr<engine::Texture> CreateFaceMaskAlphaMaskTexture(float width, float height,
                                                                const std::vector<Vector2>& uv,
                                                                bool makeBothEyesTransparent,
                                                                bool makeMouthTransparent, float feather) {
  const AlphaMaskPolygons polygons =
      SelectAlphaMaskPolygons(uv, makeBothEyesTransparent, makeMouthTransparent);
  if (feather > 0) {
    FeatherWidths widths;
    widths.outline = feather;
    // Keeps the default proportion of the bands: 0.06 gives holes 0.02. The forehead factor stays
    // at 2.5, so the band at the top is then 0.15.
    widths.holes = feather / 3;
    return CreateFeatheredAlphaMask(width, height, polygons.baseArea, polygons.exclusionAreas, widths);
  }
  return AlphaMaskTextureCreater::CreateAlphaMaskTexture(width, height, polygons.baseArea,
                                                         polygons.exclusionAreas);
}

}  // namespace facereel
