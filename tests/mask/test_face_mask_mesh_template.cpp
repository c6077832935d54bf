#include "mask/face_mask_mesh_template.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "mask/built_in_masks.h"

namespace facereel {
namespace {

using engine::Vector2;

// The jaw-brow outline 0..16, 26..17 of the mesh's vertices.
// The alpha mask's outline for 68 points: the jaw, then the brows backwards, straight from 23 to 20
// over the inner brow ends (where the forehead triangles also meet the mesh).
std::vector<cv::Point2f> Outline(const engine::Mesh& mesh) {
  std::vector<cv::Point2f> outline;
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 26, 25, 24, 23, 20, 19, 18, 17})
    outline.push_back({mesh.vertices()[i].x, mesh.vertices()[i].y});
  return outline;
}

double Cross(cv::Point2f o, cv::Point2f a, cv::Point2f b) {
  return double(a.x - o.x) * (b.y - o.y) - double(a.y - o.y) * (b.x - o.x);
}

// True when segments pq and rs cross at a point inside both (shared end points do not count).
bool ProperlyCross(cv::Point2f p, cv::Point2f q, cv::Point2f r, cv::Point2f s) {
  const double d1 = Cross(p, q, r), d2 = Cross(p, q, s), d3 = Cross(r, s, p), d4 = Cross(r, s, q);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

TEST(FaceMaskMeshTemplate, LaysTheDefaultPointsIntoTheSquare) {
  const engine::Mesh mesh = MakeFaceMaskMesh();
  ASSERT_EQ(mesh.vertexCount(), 68);
  ASSERT_EQ(mesh.uv().size(), 68u);
  EXPECT_EQ(mesh.uv2(), mesh.uv());
  EXPECT_EQ(mesh.normals().size(), 68u);
  for (int i = 0; i < 68; ++i) {
    const auto& v = mesh.vertices()[i];
    const Vector2 p = DefaultMaskPoints()[i];
    EXPECT_FLOAT_EQ(v.x, p.x / 300 - 0.5f) << i;
    EXPECT_FLOAT_EQ(v.y, 0.5f - p.y / 300) << i;
    EXPECT_EQ(v.z, 0);
    EXPECT_GT(v.x, -0.5f);
    EXPECT_LT(v.x, 0.5f);
    EXPECT_GT(v.y, -0.5f);
    EXPECT_LT(v.y, 0.5f);
    EXPECT_EQ(mesh.uv()[i], (Vector2{v.x + 0.5f, v.y + 0.5f})) << i;
  }
}

TEST(FaceMaskMeshTemplate, TrianglesTileTheAlphaMaskOutline) {
  const engine::Mesh mesh = MakeFaceMaskMesh();
  const auto& t = mesh.triangles();
  ASSERT_FALSE(t.empty());
  ASSERT_EQ(t.size() % 3, 0u);
  const std::vector<cv::Point2f> outline = Outline(mesh);
  auto at = [&](int i) { return cv::Point2f(mesh.vertices()[i].x, mesh.vertices()[i].y); };

  double area = 0;
  for (size_t i = 0; i < t.size(); i += 3) {
    ASSERT_TRUE(t[i] >= 0 && t[i] < 68 && t[i + 1] >= 0 && t[i + 1] < 68 && t[i + 2] >= 0 && t[i + 2] < 68);
    const cv::Point2f a = at(t[i]), b = at(t[i + 1]), c = at(t[i + 2]);
    const double cross = Cross(a, b, c);
    EXPECT_LT(cross, 0) << "triangle " << i / 3 << " degenerate or wound counter-clockwise";
    area += -cross / 2;
    EXPECT_GT(cv::pointPolygonTest(outline, (a + b + c) / 3, false), 0) << "triangle " << i / 3;
    const cv::Point2f corners[] = {a, b, c};
    for (int e = 0; e < 3; ++e)
      for (size_t k = 0; k < outline.size(); ++k)
        EXPECT_FALSE(
            ProperlyCross(corners[e], corners[(e + 1) % 3], outline[k], outline[(k + 1) % outline.size()]))
            << "triangle " << i / 3 << " crosses the outline";
  }
  // All inside and no gaps: the triangles' area is the outline's (so eyes and mouth are covered too).
  EXPECT_NEAR(area, cv::contourArea(outline), 1e-6);
}

}  // namespace
}  // namespace facereel
