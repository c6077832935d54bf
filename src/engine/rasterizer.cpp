#include "engine/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/shader.h"

namespace facereel::engine {
namespace {

// Sub-pixel precision of vertex positions. Edge functions are then exact integers, which is what lets
// the fill rule decide shared edges the same way from both sides.
constexpr int kSubBits = 8;
constexpr int64_t kSub = int64_t{1} << kSubBits;
constexpr int64_t kHalf = kSub / 2;
// Below 2^20 pixels a position stays within 2^28 sub-units, a difference within about 2^29 and a
// product of two within about 2^58, so the area and edge sums fit int64_t.
constexpr double kMaxCoordinate = 1 << 20;

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  // Integer division truncates towards zero, so a negative quotient with a remainder steps down:
  // -7 / 2 gives -3, corrected to -4.
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

int64_t CeilDiv(int64_t a, int64_t b) {
  return -FloorDiv(-a, b);
}

struct Vertex {
  int64_t x, y;  // pixels * kSub
  Vector2 uv, uv2;
};

// Inside test for one directed edge a->b of a triangle with positive area: the pixel centre (X, Y)
// is inside when dx * (Y - ay) - dy * (X - ax) + bias >= 0.
struct Edge {
  int64_t ax, ay, dx, dy, bias;

  Edge(const Vertex& a, const Vertex& b) : ax(a.x), ay(a.y), dx(b.x - a.x), dy(b.y - a.y) {
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    bias = topLeft ? 0 : -1;
  }

  // Narrows the pixel columns [lo, hi] of the row whose centres lie at Y to this edge's half-plane.
  void Clip(int64_t Y, int64_t& lo, int64_t& hi) const {
    const int64_t k = dx * (Y - ay) + dy * ax + bias;  // inside: dy * X <= k
    if (dy > 0) {
      // The inner division gives the largest X allowed, the outer one the last column whose centre
      // is not beyond it: X <= 1000 gives (1000 - 128) / 256, rounded down to column 3, centre
      // 896.
      hi = std::min(hi, FloorDiv(FloorDiv(k, dy) - kHalf, kSub));
    } else if (dy < 0) {
      // Both signs are flipped because the divisor must be positive. X >= 1000 rounds up to column
      // 4, centre 1152.
      lo = std::max(lo, CeilDiv(CeilDiv(-k, -dy) - kHalf, kSub));
    } else if (k < 0) {
      // A level edge accepts or rejects the row as a whole. The emptied range stays empty, as the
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

// Solves for the two slopes from the edge vectors out of vertex 0. `area` is twice the triangle's
// area in square pixels and must not be zero. For (0,0), (4,0), (0,2) with values 0, 1, 0 it is 8,
// so dadx = 1 * 2 / 8 = 0.25 and dady = 0.
Plane MakePlane(const double (&px)[3], const double (&py)[3], double a0, double a1, double a2, double area) {
  const double e1x = px[1] - px[0], e1y = py[1] - py[0], e2x = px[2] - px[0], e2y = py[2] - py[0];
  const double d1 = a1 - a0, d2 = a2 - a0;
  return {a0, (d1 * e2y - d2 * e1y) / area, (d2 * e1x - d1 * e2x) / area, px[0], py[0]};
}

bool Snap(const Vector3& p, int64_t& x, int64_t& y) {
  // Written as a negated "less than" so that not-a-number fails too. On failure x and y are left
  // unset.
  if (!(std::abs(p.x) < kMaxCoordinate) || !(std::abs(p.y) < kMaxCoordinate)) return false;
  x = std::llround(static_cast<double>(p.x) * kSub);
  y = std::llround(static_cast<double>(p.y) * kSub);
  return true;
}

void DrawTriangle(Vertex v0, Vertex v1, Vertex v2, const Shader& shader, const Material& material,
                  cv::Mat& image) {
  int64_t area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
  if (area == 0) return;
  if (area < 0) {
    std::swap(v1, v2);
    area = -area;
  }
  const Edge edges[3] = {Edge(v0, v1), Edge(v1, v2), Edge(v2, v0)};

  const int64_t minY = std::min({v0.y, v1.y, v2.y}), maxY = std::max({v0.y, v1.y, v2.y});
  const int64_t rowFirst = std::max<int64_t>(0, CeilDiv(minY - kHalf, kSub));
  const int64_t rowLast = std::min<int64_t>(image.rows - 1, FloorDiv(maxY - kHalf, kSub));
  if (rowFirst > rowLast) return;

  const double px[3] = {static_cast<double>(v0.x) / kSub, static_cast<double>(v1.x) / kSub,
                        static_cast<double>(v2.x) / kSub};
  const double py[3] = {static_cast<double>(v0.y) / kSub, static_cast<double>(v1.y) / kSub,
                        static_cast<double>(v2.y) / kSub};
  const double a = static_cast<double>(area) / (kSub * kSub);
  const Plane u = MakePlane(px, py, v0.uv.x, v1.uv.x, v2.uv.x, a);
  const Plane v = MakePlane(px, py, v0.uv.y, v1.uv.y, v2.uv.y, a);
  const Plane u2 = MakePlane(px, py, v0.uv2.x, v1.uv2.x, v2.uv2.x, a);
  const Plane v2p = MakePlane(px, py, v0.uv2.y, v1.uv2.y, v2.uv2.y, a);

  ShadeSpan span{};
  span.du = static_cast<float>(u.dadx);
  span.dv = static_cast<float>(v.dadx);
  span.du2 = static_cast<float>(u2.dadx);
  span.dv2 = static_cast<float>(v2p.dadx);
  for (int64_t row = rowFirst; row <= rowLast; ++row) {
    const int64_t Y = row * kSub + kHalf;
    int64_t lo = 0, hi = image.cols - 1;
    for (const Edge& e : edges) e.Clip(Y, lo, hi);
    if (lo > hi) continue;
    const double cx = static_cast<double>(lo) + 0.5, cy = static_cast<double>(row) + 0.5;
    span.x0 = static_cast<int>(lo);
    span.x1 = static_cast<int>(hi) + 1;
    span.u = static_cast<float>(u.At(cx, cy));
    span.v = static_cast<float>(v.At(cx, cy));
    span.u2 = static_cast<float>(u2.At(cx, cy));
    span.v2 = static_cast<float>(v2p.At(cx, cy));
    span.row = image.ptr<uint8_t>(static_cast<int>(row));
    shader.Shade(material, span);
  }
}

}  // namespace

void DrawMesh(const Mesh& mesh, const Matrix4x4& objectToPixels, const Material& material,
              cv::Mat& rgbImage) {
  if (rgbImage.type() != CV_8UC3) throw ArgumentException("The target image must be 8-bit RGB.", "rgbImage");
  const Shader* shader = material.shader().get();
  if (!shader || rgbImage.empty()) return;

  const auto& positions = mesh.vertices();
  const auto& uv = mesh.uv();
  const auto& uv2 = mesh.uv2();
  const size_t count = positions.size();
  const bool hasUv = uv.size() >= count, hasUv2 = uv2.size() >= count;

  // Kept between calls so that drawing a frame allocates nothing once the largest mesh was seen.
  thread_local std::vector<Vertex> vertices;
  thread_local std::vector<uint8_t> valid;
  vertices.resize(count);
  valid.resize(count);
  for (size_t i = 0; i < count; ++i) {
    Vertex& out = vertices[i];
    valid[i] = Snap(objectToPixels.MultiplyPoint(positions[i]), out.x, out.y);
    out.uv = hasUv ? uv[i] : Vector2{0, 0};
    out.uv2 = hasUv2 ? uv2[i] : out.uv;
  }

  const auto& indices = mesh.triangles();
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const int i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
    const auto ok = [&](int i) { return i >= 0 && static_cast<size_t>(i) < count && valid[i]; };
    if (!ok(i0) || !ok(i1) || !ok(i2)) continue;
    DrawTriangle(vertices[i0], vertices[i1], vertices[i2], *shader, material, rgbImage);
  }
}

}  // namespace facereel::engine
