#pragma once
// Draws one mesh into an RGB picture with its material's shader, independent of any scene.
#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace facereel::engine {

// Requires: rgbImage is CV_8UC3 (rows top first); objectToPixels maps object-space vertices to pixel
// coordinates (x right, y down; pixel (i, j) has its centre at (i + 0.5, j + 0.5)), only its x and y
// rows are used.
// Ensures: each triangle, of either winding, shades the pixels of rgbImage whose centres lie inside it,
// through material.shader() in one ShadeSpan per row (no shader: nothing is drawn). A centre exactly
// on an edge belongs to the triangle for which that edge is a top or left edge, so two triangles
// sharing an edge never both draw a pixel. UVs are interpolated affinely from the vertices; a UV set
// shorter than the vertex list counts as missing (missing second set: the first is used; missing
// first set: (0, 0)). Vertex colours, when the mesh has one per vertex, are interpolated likewise into
// the spans' color planes.
// Vertices are snapped to 1/256 pixel. Triangles with an index outside the vertex list, with no area,
// or with a vertex beyond 2^20 pixels (or not a number) are skipped. A trailing incomplete triangle
// is ignored.
void DrawMesh(const Mesh& mesh, const Matrix4x4& objectToPixels, const Material& material, cv::Mat& rgbImage);

// The same drawing in two steps, so that one picture can be drawn as horizontal bands on several threads:
// the vertices are placed once, then each band draws every triangle clipped to its rows. A row is
// shaded with the same spans whichever band draws it, so any split gives the pixels of DrawMesh.

// A vertex snapped to the picture: x and y in 1/256 pixel; invalid when it was beyond the limits.
struct PlacedVertex {
  int64_t x, y;
  Vector2 uv, uv2;
  Vector3 color;
  bool valid;
};

// Requires: out.size() == mesh.vertices().size().
// Ensures: out[i] is vertex i of mesh on the picture, with its UVs as DrawMesh would use them.
void PlaceMesh(const Mesh& mesh, const Matrix4x4& objectToPixels, std::span<PlacedVertex> out);

// Pixels [colBegin, colEnd) of the rows [rowBegin, rowEnd).
struct PixelArea {
  int rowBegin, rowEnd, colBegin, colEnd;
};

// Requires: vertices came from PlaceMesh for this mesh; rgbImage is CV_8UC3;
// 0 <= rowBegin <= rowEnd <= rgbImage.rows.
// Ensures: rows [rowBegin, rowEnd) of rgbImage get what DrawMesh draws there, only inside `clip` when
// one is given; no other row is read or written, so calls for disjoint rows of one picture may run at
// the same time (the shader is called from each of them). Clipping cuts spans short without moving
// them: a pixel inside the clip gets what it gets without one.
// An edge of the mesh's outline (used by one drawable triangle only); `inner`: that triangle's third
// vertex. Where a material's coverage edges fade out.
struct OutlineEdge {
  int a, b, inner;
};

// Ensures: `outline` holds the outline of the mesh as placed (triangles with an invalid vertex left out).
void FindOutline(const Mesh& mesh, std::span<const PlacedVertex> vertices, std::vector<OutlineEdge>& outline);

// `outline`, when given, is FindOutline's for these vertices: a picture drawn in many bands finds it
// once rather than in every band.
void DrawMeshRows(const Mesh& mesh, std::span<const PlacedVertex> vertices, const Material& material,
                  cv::Mat& rgbImage, int rowBegin, int rowEnd, const std::optional<PixelArea>& clip = {},
                  const std::vector<OutlineEdge>* outline = nullptr);

}  // namespace facereel::engine
