#pragma once
// A triangle mesh: vertices, triangle indices (three per triangle), two UV sets, normals and optional
// per-vertex colours.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace facereel::engine {

struct Bounds {
  Vector3 min, max;
};

class Mesh {
 public:
  Mesh() = default;
  Mesh(const Mesh&) = default;
  Mesh& operator=(const Mesh&) = default;

  const std::vector<Vector3>& vertices() const { return vertices_; }
  const std::vector<int>& triangles() const { return triangles_; }
  const std::vector<Vector2>& uv() const { return uv_; }
  const std::vector<Vector2>& uv2() const { return uv2_; }
  const std::vector<Vector3>& normals() const { return normals_; }
  // One colour per vertex (r, g, b in the shader's units), interpolated across each triangle into the
  // spans; empty, or shorter than the vertex list: the mesh has none.
  const std::vector<Vector3>& colors() const { return colors_; }
  const Bounds& bounds() const { return bounds_; }
  int vertexCount() const { return static_cast<int>(vertices_.size()); }

  void SetVertices(std::vector<Vector3> v) { vertices_ = std::move(v); }
  void SetTriangles(std::vector<int> t) { triangles_ = std::move(t); }
  void SetUV(std::vector<Vector2> uv) { uv_ = std::move(uv); }
  void SetUV2(std::vector<Vector2> uv) { uv2_ = std::move(uv); }
  void SetNormals(std::vector<Vector3> n) { normals_ = std::move(n); }
  void SetColors(std::vector<Vector3> c) { colors_ = std::move(c); }

  void RecalculateBounds();
  // Area-weighted vertex normals from the triangles.
  void RecalculateNormals();

  std::string name;

 private:
  std::vector<Vector3> vertices_;
  std::vector<int> triangles_;
  std::vector<Vector2> uv_, uv2_;
  std::vector<Vector3> normals_;
  std::vector<Vector3> colors_;
  Bounds bounds_;
};

using MeshPtr = std::shared_ptr<Mesh>;

}  // namespace facereel::engine
