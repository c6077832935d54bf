#include "mask/face_mask_mesh_template.h"

#include "mask/built_in_masks.h"

namespace facereel {
namespace {

// Delaunay triangulation of the default points (computed once with cv::Subdiv2D), keeping the
// triangles whose centroid lies inside the jaw-brow outline 0..16, 26..17, plus the two triangles
// 20-23-22 and 20-22-21 that close the dip of the inner brow ends: the alpha mask's outline and the
// forehead triangles both run straight from 23 to 20, so without them the face behind shows through
// there as a dark stripe. Eyes and mouth stay covered because the alpha mask, not the mesh, makes them
// transparent. Wound clockwise as seen with y up, like the forehead triangles.
constexpr int kFaceMaskTriangles[] = {
    19, 37, 18, 37, 19, 20, 63, 65, 62, 65, 63, 64, 1,  0,  41, 61, 49, 50, 49, 61, 67, 2,  1,  31, 5,  59,
    6,  59, 5,  48, 3,  2,  49, 58, 8,  7,  8,  58, 57, 4,  3,  48, 49, 2,  31, 5,  4,  48, 30, 33, 32, 33,
    30, 34, 7,  6,  58, 35, 30, 29, 30, 35, 34, 9,  8,  57, 10, 9,  56, 29, 31, 40, 31, 29, 30, 11, 10, 55,
    41, 0,  36, 12, 11, 54, 46, 15, 35, 15, 46, 16, 13, 12, 54, 39, 27, 28, 27, 39, 21, 14, 13, 53, 38, 40,
    37, 40, 38, 39, 15, 14, 35, 18, 36, 17, 36, 18, 37, 39, 29, 40, 29, 39, 28, 0,  17, 36, 27, 22, 42, 22,
    27, 21, 16, 46, 45, 29, 42, 47, 42, 29, 28, 20, 21, 38, 42, 22, 43, 27, 42, 28, 22, 23, 43, 44, 25, 45,
    25, 44, 24, 23, 24, 44, 43, 23, 44, 26, 16, 45, 25, 26, 45, 47, 35, 29, 35, 47, 46, 35, 14, 53, 31, 1,
    41, 33, 50, 32, 50, 33, 51, 3,  49, 48, 62, 66, 67, 66, 62, 65, 31, 30, 32, 52, 33, 34, 33, 52, 51, 31,
    32, 50, 51, 63, 62, 63, 51, 52, 35, 53, 52, 34, 35, 52, 31, 41, 40, 20, 38, 37, 36, 37, 41, 21, 39, 38,
    37, 40, 41, 42, 43, 47, 43, 44, 47, 44, 46, 47, 46, 44, 45, 49, 31, 50, 10, 56, 55, 48, 49, 60, 64, 53,
    54, 53, 64, 63, 50, 51, 61, 52, 53, 63, 53, 13, 54, 54, 11, 55, 54, 55, 64, 56, 9,  57, 55, 56, 65, 62,
    67, 61, 56, 57, 66, 49, 67, 60, 57, 58, 66, 58, 6,  59, 60, 67, 59, 58, 59, 67, 59, 48, 60, 67, 66, 58,
    61, 51, 62, 56, 66, 65, 55, 65, 64, 20, 23, 22, 20, 22, 21,
};

}  // namespace

engine::Mesh MakeFaceMaskMesh() {
  std::vector<engine::Vector3> vertices;
  std::vector<engine::Vector2> uv;
  vertices.reserve(68);
  uv.reserve(68);
  for (const auto& p : DefaultMaskPoints()) {
    const float x = p.x / kFaceMaskImageWidth - 0.5f;
    const float y = 0.5f - p.y / kFaceMaskImageHeight;
    vertices.push_back({x, y, 0});
    uv.push_back({x + 0.5f, y + 0.5f});
  }
  engine::Mesh mesh;
  mesh.name = "FaceMaskMesh";
  mesh.SetVertices(std::move(vertices));
  mesh.SetTriangles({std::begin(kFaceMaskTriangles), std::end(kFaceMaskTriangles)});
  mesh.SetUV2(uv);
  mesh.SetUV(std::move(uv));
  mesh.RecalculateNormals();
  mesh.RecalculateBounds();
  return mesh;
}

}  // namespace facereel
