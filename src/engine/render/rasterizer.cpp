/*
 * Meshes become pixels here in two stages: vertices are snapped to an integer sub-pixel grid, then
 * each triangle is cut row by row into one run of columns, which the material's shader colours.
 * Placing must come before drawing, because the band step takes positions and UVs from the placed
 * vertices alone. A material with coverageEdges gets a second pass that lays thin fading quads
 * outside the mesh's outline. Scratch vectors are thread_local, so bands drawn on different
 * threads share no working memory.
 */
#include "engine/render/rasterizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/errors.h"
#include "engine/render/shader.h"

namespace facereel::engine {
namespace {

// Sub-pixel precision of vertex positions. Edge functions are then exact integers, which is what lets
// the fill rule decide shared edges the same way from both sides.
constexpr int kSubBits = 8;
constexpr int64_t kSub = int64_t{1} << kSubBits;
constexpr int64_t kHalf = kSub / 2;
// In pixels. Snapped values stay below 2^28, differences below about 2^29 and their products near
// 2^58, so the edge and area sums fit in int64_t.
constexpr double kMaxCoordinate = 1 << 20;

// C++ division rounds towards zero, which would shift spans left of the origin: -3 / 2 gives -1,
// and the correction makes it -2.
int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

int64_t CeilDiv(int64_t a, int64_t b) {
  return -FloorDiv(-a, b);
}

// Inside test for one directed edge a->b of a triangle with positive area: the pixel centre (X, Y)
// is inside when dx * (Y - ay) - dy * (X - ax) + bias >= 0.
struct Edge {
  int64_t ax, ay, dx, dy, bias;

  Edge(const PlacedVertex& a, const PlacedVertex& b) : ax(a.x), ay(a.y), dx(b.x - a.x), dy(b.y - a.y) {
    // With y down and positive area, an edge going up is a left edge and a level one going right
    // is a top edge. The neighbouring triangle walks a shared edge the other way, so exactly one
    // of the two gets bias 0. The other's -1 rejects centres where the edge function is exactly 0.
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    bias = topLeft ? 0 : -1;
  }

  // Narrows the pixel columns [lo, hi] of the row whose centres lie at Y to this edge's half-plane.
  void Clip(int64_t Y, int64_t& lo, int64_t& hi) const {
    // Solving for X once per row replaces a test per pixel. Take a vertical edge at x = 10.5,
    // which is 2688 sub-pixels. As a right edge its bias lowers the limit to 2687, and (2687 -
    // 128) / 256 rounds down to hi = 9. As a left edge it gives (2688 - 128) / 256, so lo = 10.
    // Pixel 10, centred on the edge, is drawn once.
    const int64_t k = dx * (Y - ay) + dy * ax + bias;  // inside: dy * X <= k
    if (dy > 0) {
      hi = std::min(hi, FloorDiv(FloorDiv(k, dy) - kHalf, kSub));
    } else if (dy < 0) {
      lo = std::max(lo, CeilDiv(CeilDiv(-k, -dy) - kHalf, kSub));
    } else if (k < 0) {
      // A level edge accepts or rejects the whole row. The range stays empty afterwards, since
      // other edges only raise lo or lower hi.
      hi = lo - 1;
    }
  }
};

// An attribute as an affine function of the pixel position.
struct Plane {
  double a0, dadx, dady, x0, y0;
  double At(double x, double y) const { return a0 + dadx * (x - x0) + dady * (y - y0); }
};

// Solves for the two slopes from the differences along the sides leaving vertex 0. `area` is twice
// the triangle's area in square pixels and must not be zero. For corners (0,0), (4,0), (0,2) with
// values 0, 1, 0 it is 8, so dadx = 1 * 2 / 8 = 0.25 and dady = 0.
Plane MakePlane(const double (&px)[3], const double (&py)[3], double a0, double a1, double a2, double area) {
  const double e1x = px[1] - px[0], e1y = py[1] - py[0], e2x = px[2] - px[0], e2y = py[2] - py[0];
  const double d1 = a1 - a0, d2 = a2 - a0;
  return {a0, (d1 * e2y - d2 * e1y) / area, (d2 * e1x - d1 * e2x) / area, px[0], py[0]};
}

bool Snap(const Vector3& p, int64_t& x, int64_t& y) {
  // The comparisons are negated so that not-a-number fails too; llround never sees a value it
  // cannot represent. On failure x and y keep whatever they held.
  if (!(std::abs(p.x) < kMaxCoordinate) || !(std::abs(p.y) < kMaxCoordinate)) return false;
  x = std::llround(static_cast<double>(p.x) * kSub);
  y = std::llround(static_cast<double>(p.y) * kSub);
  return true;
}

// Draws the part of one triangle inside `target`. Everything a span gets depends on its row alone,
// never on where the band starts.
void DrawTriangle(const PlacedVertex* p0, const PlacedVertex* p1, const PlacedVertex* p2,
                  const Shader& shader, const Material& material, cv::Mat& image, const PixelArea& target,
                  bool colored, const float* coverage = nullptr) {
  // Most triangles miss most bands: decide that before any set-up.
  const int64_t minY = std::min({p0->y, p1->y, p2->y}), maxY = std::max({p0->y, p1->y, p2->y});
  // The first row whose centre is at or below the top vertex: minY = 2688 gives (2688 - 128) / 256
  // = row 10. Rows outside the target are dropped here as well.
  const int64_t rowFirst = std::max<int64_t>(target.rowBegin, CeilDiv(minY - kHalf, kSub));
  const int64_t rowLast = std::min<int64_t>(target.rowEnd - 1, FloorDiv(maxY - kHalf, kSub));
  if (rowFirst > rowLast) return;

  int64_t twiceArea = (p1->x - p0->x) * (p2->y - p0->y) - (p1->y - p0->y) * (p2->x - p0->x);
  if (twiceArea == 0) return;
  float c0 = coverage ? coverage[0] : 1, c1 = coverage ? coverage[1] : 1, c2 = coverage ? coverage[2] : 1;
  // The edge tests need positive area, so the other winding is turned round by swapping two
  // vertices. Their coverage values must be swapped with them or the fringe would fade the wrong
  // way.
  if (twiceArea < 0) {
    std::swap(p1, p2);
    std::swap(c1, c2);
    twiceArea = -twiceArea;
  }
  const PlacedVertex &v0 = *p0, &v1 = *p1, &v2 = *p2;
  const Edge edges[3] = {Edge(v0, v1), Edge(v1, v2), Edge(v2, v0)};

  const double px[3] = {static_cast<double>(v0.x) / kSub, static_cast<double>(v1.x) / kSub,
                        static_cast<double>(v2.x) / kSub};
  const double py[3] = {static_cast<double>(v0.y) / kSub, static_cast<double>(v1.y) / kSub,
                        static_cast<double>(v2.y) / kSub};
  // Back from sub-pixel units to square pixels, still twice the area, as MakePlane expects.
  const double a = static_cast<double>(twiceArea) / (kSub * kSub);
  const Plane u = MakePlane(px, py, v0.uv.x, v1.uv.x, v2.uv.x, a);
  const Plane v = MakePlane(px, py, v0.uv.y, v1.uv.y, v2.uv.y, a);
  const Plane u2 = MakePlane(px, py, v0.uv2.x, v1.uv2.x, v2.uv2.x, a);
  const Plane v2p = MakePlane(px, py, v0.uv2.y, v1.uv2.y, v2.uv2.y, a);

  const Plane cov = MakePlane(px, py, c0, c1, c2, a);
  // One span serves every row: the per-pixel steps are constant over the triangle and set once,
  // while the loop refreshes only the start values, columns and row pointer.
  ShadeSpan span{};
  std::array<Plane, 3> color{};
  if (colored) {
    span.hasColor = true;
    const float Vector3::*channels[3] = {&Vector3::x, &Vector3::y, &Vector3::z};
    for (int c = 0; c < 3; ++c) {
      const auto m = channels[c];
      color[c] = MakePlane(px, py, v0.color.*m, v1.color.*m, v2.color.*m, a);
      span.dcolor[c] = static_cast<float>(color[c].dadx);
    }
  }
  span.dcoverage = coverage ? static_cast<float>(cov.dadx) : 0;
  span.du = static_cast<float>(u.dadx);
  span.dv = static_cast<float>(v.dadx);
  span.du2 = static_cast<float>(u2.dadx);
  span.dv2 = static_cast<float>(v2p.dadx);
  for (int64_t row = rowFirst; row <= rowLast; ++row) {
    const int64_t Y = row * kSub + kHalf;
    int64_t lo = target.colBegin, hi = target.colEnd - 1;
    for (const Edge& e : edges) e.Clip(Y, lo, hi);
    if (lo > hi) continue;
    // The planes are evaluated at the centre of the first column left after clipping, so a clip
    // that moves lo also moves the start values with it.
    const double cx = static_cast<double>(lo) + 0.5, cy = static_cast<double>(row) + 0.5;
    span.x0 = static_cast<int>(lo);
    span.x1 = static_cast<int>(hi) + 1;
    span.u = static_cast<float>(u.At(cx, cy));
    span.v = static_cast<float>(v.At(cx, cy));
    span.u2 = static_cast<float>(u2.At(cx, cy));
    span.v2 = static_cast<float>(v2p.At(cx, cy));
    span.coverage = coverage ? static_cast<float>(cov.At(cx, cy)) : 1;
    if (colored)
      for (int c = 0; c < 3; ++c) span.color[c] = static_cast<float>(color[c].At(cx, cy));
    // Points at column 0 of the row, not at x0; the span's columns are absolute.
    span.row = image.ptr<uint8_t>(static_cast<int>(row));
    shader.Shade(material, span);
  }
}

// An edge used by one triangle only is on the mesh's outline.
void FindOutlineOf(const std::vector<int>& indices, size_t count, std::span<const PlacedVertex> vertices,
                   std::vector<OutlineEdge>& outline) {
  struct Side {
    int lo, hi, inner;
  };
  thread_local std::vector<Side> sides;
  sides.clear();
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const int v[3] = {indices[t], indices[t + 1], indices[t + 2]};
    bool ok = true;
    // The index is checked before vertices[i] is read, so the order of these conditions matters.
    for (int i : v) ok = ok && i >= 0 && static_cast<size_t>(i) < count && vertices[i].valid;
    if (!ok) continue;
    for (int k = 0; k < 3; ++k) {
      const int p = v[k], q = v[(k + 1) % 3];
      // Storing the smaller index first makes a side compare equal whichever way its triangle
      // walks it.
      sides.push_back({std::min(p, q), std::max(p, q), v[(k + 2) % 3]});
    }
  }
  std::sort(sides.begin(), sides.end(),
            [](const Side& x, const Side& y) { return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi; });
  outline.clear();
  for (size_t i = 0; i < sides.size();) {
    size_t j = i + 1;
    while (j < sides.size() && sides[j].lo == sides[i].lo && sides[j].hi == sides[i].hi) ++j;
    // Only a run of one is outline; sides shared by two or more triangles are dropped. Triangles 0
    // 1 2 and 0 2 3 give six sides, 0-2 twice, leaving four outline edges.
    if (j == i + 1) outline.push_back({sides[i].lo, sides[i].hi, sides[i].inner});
    i = j;
  }
}

// A quad one pixel wide outside each outline edge, its coverage falling from 1 on the edge to 0.
void DrawCoverageFringe(const std::vector<OutlineEdge>& outline, std::span<const PlacedVertex> vertices,
                        const Shader& shader, const Material& material, cv::Mat& image,
                        const PixelArea& target, bool colored) {
  // The entries follow the vertex order of the two DrawTriangle calls below: 1 for a and b, 0 for
  // the moved copies.
  static constexpr float kEdge[3] = {1, 1, 0}, kOuter[3] = {0, 0, 1};
  for (const OutlineEdge& e : outline) {
    const PlacedVertex &a = vertices[e.a], &b = vertices[e.b], &c = vertices[e.inner];
    const double dx = static_cast<double>(b.x - a.x), dy = static_cast<double>(b.y - a.y);
    const double length = std::hypot(dx, dy);
    if (length == 0) continue;
    double nx = dy / length, ny = -dx / length;
    // Flips the unit normal when it points towards the triangle's third vertex, so the quad always
    // grows outwards.
    if (nx * static_cast<double>(c.x - a.x) + ny * static_cast<double>(c.y - a.y) > 0) nx = -nx, ny = -ny;
    // The copies keep the UVs and colours of a and b, so the fringe continues the edge's own
    // values outwards and only coverage changes.
    PlacedVertex a2 = a, b2 = b;
    a2.x += std::llround(nx * kSub), a2.y += std::llround(ny * kSub);
    b2.x += std::llround(nx * kSub), b2.y += std::llround(ny * kSub);
    DrawTriangle(&a, &b, &b2, shader, material, image, target, colored, kEdge);
    DrawTriangle(&b2, &a2, &a, shader, material, image, target, colored, kOuter);
  }
}

}  // namespace

void FindOutline(const Mesh& mesh, std::span<const PlacedVertex> vertices,
                 std::vector<OutlineEdge>& outline) {
  FindOutlineOf(mesh.triangles(), vertices.size(), vertices, outline);
}

void PlaceMesh(const Mesh& mesh, const Matrix4x4& objectToPixels, std::span<PlacedVertex> out) {
  const auto& positions = mesh.vertices();
  const auto& uv = mesh.uv();
  const auto& uv2 = mesh.uv2();
  const size_t count = positions.size();
  if (out.size() != count) throw ArgumentException("One placed vertex is needed per mesh vertex.", "out");
  const auto& colors = mesh.colors();
  // Each set is used whole or not at all: four vertices with three UVs count as having none.
  const bool hasUv = uv.size() >= count, hasUv2 = uv2.size() >= count, hasColors = colors.size() >= count;
  for (size_t i = 0; i < count; ++i) {
    PlacedVertex& v = out[i];
    // An invalid vertex may hold coordinates left from an earlier mesh, so `valid` must be checked
    // before x or y is used.
    v.valid = Snap(objectToPixels.MultiplyPoint(positions[i]), v.x, v.y);
    v.uv = hasUv ? uv[i] : Vector2{0, 0};
    v.uv2 = hasUv2 ? uv2[i] : v.uv;
    v.color = hasColors ? colors[i] : Vector3{0, 0, 0};
  }
}

void DrawMeshRows(const Mesh& mesh, std::span<const PlacedVertex> vertices, const Material& material,
                  cv::Mat& rgbImage, int rowBegin, int rowEnd, const std::optional<PixelArea>& clip,
                  const std::vector<OutlineEdge>* outline) {
  if (rgbImage.type() != CV_8UC3) throw ArgumentException("The target image must be 8-bit RGB.", "rgbImage");
  const Shader* shader = material.shader().get();
  PixelArea area{std::max(rowBegin, 0), std::min(rowEnd, rgbImage.rows), 0, rgbImage.cols};
  if (clip) {
    area.rowBegin = std::max(area.rowBegin, clip->rowBegin);
    area.rowEnd = std::min(area.rowEnd, clip->rowEnd);
    area.colBegin = std::max(area.colBegin, clip->colBegin);
    area.colEnd = std::min(area.colEnd, clip->colEnd);
  }
  if (!shader || rgbImage.empty() || area.rowBegin >= area.rowEnd || area.colBegin >= area.colEnd) return;

  const size_t count = vertices.size();
  // Without the count test, a mesh with no vertices and no colours would count as coloured.
  const bool colored = count > 0 && mesh.colors().size() >= count;
  const auto& indices = mesh.triangles();
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const int i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
    const auto ok = [&](int i) { return i >= 0 && static_cast<size_t>(i) < count && vertices[i].valid; };
    if (!ok(i0) || !ok(i1) || !ok(i2)) continue;
    DrawTriangle(&vertices[i0], &vertices[i1], &vertices[i2], *shader, material, rgbImage, area, colored);
  }
  // The fringe comes after all triangles, so it blends over the finished body of the mesh.
  if (!material.coverageEdges) return;
  if (!outline) {
    // Being thread_local, the vector outlives this block, which keeps the pointer to it valid for
    // the call below.
    thread_local std::vector<OutlineEdge> own;
    FindOutline(mesh, vertices, own);
    outline = &own;
  }
  DrawCoverageFringe(*outline, vertices, *shader, material, rgbImage, area, colored);
}

void DrawMesh(const Mesh& mesh, const Matrix4x4& objectToPixels, const Material& material,
              cv::Mat& rgbImage) {
  if (rgbImage.type() != CV_8UC3) throw ArgumentException("The target image must be 8-bit RGB.", "rgbImage");
  if (!material.shader() || rgbImage.empty()) return;
  // Kept between calls so that drawing a frame allocates nothing once the largest mesh was seen.
  thread_local std::vector<PlacedVertex> vertices;
  // PlaceMesh throws unless the sizes match; it then overwrites each field except the coordinates
  // of invalid vertices.
  vertices.resize(mesh.vertices().size());
  PlaceMesh(mesh, objectToPixels, vertices);
  DrawMeshRows(mesh, vertices, material, rgbImage, 0, rgbImage.rows);
}

}  // namespace facereel::engine
