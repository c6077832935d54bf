#pragma once
// Draws one mesh into an RGB picture with its material's shader, independent of any scene.
#include <opencv2/core.hpp>

#include "engine/material.h"
#include "engine/math.h"
#include "engine/mesh.h"

namespace facereel::engine {

// Requires: rgbImage is CV_8UC3 (rows top first); objectToPixels maps object-space vertices to pixel
// coordinates (x right, y down; pixel (i, j) has its centre at (i + 0.5, j + 0.5)), only its x and y
// rows are used.
// Ensures: each triangle, of either winding, shades the pixels of rgbImage whose centres lie inside it,
// through material.shader() in one ShadeSpan per row (no shader: nothing is drawn). A centre exactly
// on an edge belongs to the triangle for which that edge is a top or left edge, so two triangles
// sharing an edge never both draw a pixel. UVs are interpolated affinely from the vertices; a UV set
// shorter than the vertex list counts as missing (missing second set: the first is used; missing
// first set: (0, 0)).
// Vertices are snapped to 1/256 pixel. Triangles with an index outside the vertex list, with no area,
// or with a vertex beyond 2^20 pixels (or not a number) are skipped. A trailing incomplete triangle
// is ignored.
void DrawMesh(const Mesh& mesh, const Matrix4x4& objectToPixels, const Material& material, cv::Mat& rgbImage);

}  // namespace facereel::engine
