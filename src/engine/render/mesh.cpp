/*
 * Derives bounds and normals from the stored geometry; the setters run neither, so call them again
 * after changing it.
 */
#include "engine/render/mesh.h"

#include <algorithm>
#include <cmath>

namespace facereel::engine {

void Mesh::RecalculateBounds() {
  if (vertices_.empty()) {
    bounds_ = {};
    return;
  }
  // Starting from a vertex rather than zero keeps the origin out: x values 5 to 8 give a minimum
  // of 5.
  Bounds b{vertices_[0], vertices_[0]};
  for (const auto& v : vertices_) {
    b.min = {std::min(b.min.x, v.x), std::min(b.min.y, v.y), std::min(b.min.z, v.z)};
    b.max = {std::max(b.max.x, v.x), std::max(b.max.y, v.y), std::max(b.max.z, v.z)};
  }
  bounds_ = b;
}

void Mesh::RecalculateNormals() {
  std::vector<Vector3> n(vertices_.size());
  const int count = static_cast<int>(vertices_.size());
  for (size_t t = 0; t + 2 < triangles_.size(); t += 3) {
    const int a = triangles_[t], b = triangles_[t + 1], c = triangles_[t + 2];
    if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
    // Left unnormalised: its length is twice the triangle's area, which gives larger faces more
    // weight.
    const Vector3 face = Vector3::Cross(vertices_[b] - vertices_[a], vertices_[c] - vertices_[a]);
    n[a] = n[a] + face;
    n[b] = n[b] + face;
    n[c] = n[c] + face;
  }
  for (auto& v : n) {
    const float len = std::sqrt(Vector3::Dot(v, v));
    // A vertex without a usable triangle, or whose faces cancel out, gets -z instead of a division
    // by zero.
    v = len > 0 ? v * (1.0f / len) : Vector3{0, 0, -1};
  }
  normals_ = std::move(n);
}

}  // namespace facereel::engine
