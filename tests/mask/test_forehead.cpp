/*
 * Checks the step that adds a forehead to a 68-point face and the choice of polygons for its alpha
 * mask. The point tests feed plain lists to AddForeheadPoints, which appends points 68 to 72 in
 * place; the mesh tests then use that function as the reference for what ExtendForehead must write
 * into the vertices and UVs. The polygon tests go by index, and the last test joins the chain:
 * template mesh, extended forehead, second UV set, drawn texture. Wrong counts must throw before
 * anything is changed, so the failure tests also compare the input with its earlier state.
 */
#include "mask/forehead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "engine/core/errors.h"
#include "mask/built_in_masks.h"
#include "mask/face_mask_mesh_template.h"

namespace facereel {
namespace {

using engine::Vector2;
using engine::Vector3;

// Copies the shared set, since AddForeheadPoints appends to the list it is given.
std::vector<Vector2> ToList(const BuiltInPointSet& set) {
  return {set.begin(), set.end()};
}

struct ForeheadCase {
  const char* name;
  // Held as a function, so the set is fetched when the test runs and not while the cases are being
  // registered.
  const BuiltInPointSet& (*set)();
  // Points 68 to 72 in order, from the end of the arc with the larger x to the one with the
  // smaller.
  std::array<Vector2, 5> expected;
};

class AddForeheadPointsOnSets : public ::testing::TestWithParam<ForeheadCase> {};

TEST_P(AddForeheadPointsOnSets, AppendsTheArcAndKeepsTheFace) {
  const ForeheadCase& c = GetParam();
  std::vector<Vector2> points = ToList(c.set());
  AddForeheadPoints(points);
  ASSERT_EQ(points.size(), 73u);
  // Taking begin and end from two separate calls works because the accessor returns a reference to
  // one set; returned by value, they would belong to different objects.
  EXPECT_TRUE(std::equal(c.set().begin(), c.set().end(), points.begin()));
  for (int i = 0; i < 5; ++i) {
    // The expected values are written to one decimal, so 0.05 is just the rounding they may carry.
    EXPECT_NEAR(points[68 + i].x, c.expected[i].x, 0.05) << "point " << 68 + i;
    EXPECT_NEAR(points[68 + i].y, c.expected[i].y, 0.05) << "point " << 68 + i;
  }
}

// The name of each case becomes the suffix of its test name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BuiltIn, AddForeheadPointsOnSets,
    ::testing::Values(
        ForeheadCase{"default",
                     DefaultMaskPoints,
                     {{{205.2f, 98.0f}, {186, 80}, {151.9f, 76.0f}, {118, 79}, {99.2f, 97.0f}}}},
        ForeheadCase{"panda",
                     PandaMaskPoints,
                     {{{251.2f, 63.6f}, {202, 28}, {151.9f, 23.7f}, {101, 31}, {48.2f, 68.6f}}}},
        ForeheadCase{
            "anime", AnimeMaskPoints, {{{243, 103.8f}, {214, 83}, {162, 75.1f}, {109, 77}, {72, 96.8f}}}}),
    [](const auto& param) { return std::string(param.param.name); });

// Exact comparison on purpose: the same sums done in double could differ in the last bit. With 27
// and 30 lying 0.3 apart, point 70 gets x = (0.1 + 0.2) / 2 = 0.15 and y = 1.1 * 0.3 = 0.33, and
// point 68 gets y = 0.8 * 0.3 = 0.24.
TEST(AddForeheadPoints, WorksInFloat32) {
  std::vector<Vector2> points(68);
  points[30] = {0, 0};
  points[27] = {0, 0.3f};
  points[19] = {0.1f, 0};
  points[24] = {0.2f, 0};
  AddForeheadPoints(points);
  const float d = 0.3f;
  EXPECT_EQ(points[70].x, (0.1f + 0.2f) * 0.5f);
  EXPECT_EQ(points[70].y, 0.0f + 1.1f * d);
  EXPECT_EQ(points[68].y, 0.0f + 0.8f * d);
}

TEST(AddForeheadPoints, RejectsOtherCountsAndLeavesTheListAlone) {
  // 73 is among the rejected counts, so a list that already has its forehead cannot be extended a
  // second time.
  for (size_t count : {0u, 67u, 69u, 73u}) {
    std::vector<Vector2> points(count, Vector2{1, 2});
    const auto before = points;
    try {
      AddForeheadPoints(points);
      ADD_FAILURE() << "no error for " << count << " points";
    } catch (const engine::ArgumentException& e) {
      EXPECT_STREQ(e.what(), "Invalid face landmark points");
      EXPECT_EQ(e.paramName(), "points");
    }
    EXPECT_EQ(points, before);
  }
}

// A 68-vertex mesh whose vertex 0 sits at the top-left corner of the square.
engine::Mesh CornerMesh() {
  engine::Mesh mesh = MakeFaceMaskMesh();
  auto vertices = mesh.vertices();
  // A depth other than zero, so that the later check for z = 0 shows that ExtendForehead flattens
  // the mesh.
  for (auto& v : vertices) v.z = 0.25f;
  vertices[0] = {-0.5f, 0.5f, 0.25f};
  mesh.SetVertices(vertices);
  return mesh;
}

TEST(ExtendForehead, AddsFiveVerticesAndThirteenTriangles) {
  engine::Mesh mesh = CornerMesh();
  // Copied before the call, because ExtendForehead changes the mesh in place; the expected points
  // below are also taken from the old vertices.
  const std::vector<int> oldTriangles = mesh.triangles();
  std::vector<Vector2> expectedPoints;
  for (const auto& v : mesh.vertices()) expectedPoints.push_back({v.x, v.y});
  AddForeheadPoints(expectedPoints);

  ExtendForehead(mesh);

  ASSERT_EQ(mesh.vertexCount(), 73);
  for (int i = 0; i < 73; ++i) {
    EXPECT_EQ(mesh.vertices()[i], (Vector3{expectedPoints[i].x, expectedPoints[i].y, 0})) << i;
    EXPECT_EQ(mesh.uv()[i], (Vector2{expectedPoints[i].x + 0.5f, expectedPoints[i].y + 0.5f})) << i;
  }
  // The corner vertex (-0.5, 0.5) plus 0.5 on both axes gives (0, 1). CornerMesh moved it without
  // touching the UVs, so they have to be computed anew from the positions.
  EXPECT_EQ(mesh.uv()[0], (Vector2{0, 1}));
  EXPECT_EQ(mesh.uv2(), mesh.uv());
  EXPECT_EQ(mesh.normals().size(), 73u);

  const auto& triangles = mesh.triangles();
  // Thirteen triangles of three indices make 39. They go behind the old ones, whose order stays as
  // it was.
  ASSERT_EQ(triangles.size(), oldTriangles.size() + 39);
  EXPECT_TRUE(std::equal(oldTriangles.begin(), oldTriangles.end(), triangles.begin()));
  EXPECT_TRUE(std::equal(kForeheadTriangles.begin(), kForeheadTriangles.end(), triangles.end() - 39));
  // The strip closes at both ends of the jaw: its first triangle uses jaw point 16 and brow end
  // 26, its last one brow end 17 and jaw point 0.
  EXPECT_EQ(std::vector<int>(triangles.end() - 3, triangles.end()), (std::vector<int>{72, 17, 0}));
  EXPECT_EQ(std::vector<int>(triangles.end() - 39, triangles.end() - 36), (std::vector<int>{68, 16, 26}));
}

TEST(ExtendForehead, KeepsTheTemplateWoundOneWayAndInsideTheSquare) {
  engine::Mesh mesh = MakeFaceMaskMesh();
  ExtendForehead(mesh);
  const auto& v = mesh.vertices();
  for (const auto& p : v) {
    EXPECT_GT(p.x, -0.5f);
    EXPECT_LT(p.x, 0.5f);
    EXPECT_GT(p.y, -0.5f);
    EXPECT_LT(p.y, 0.5f);
  }
  const auto& t = mesh.triangles();
  for (size_t i = 0; i < t.size(); i += 3) {
    // With y up, a negative z means clockwise. A zero would be a triangle without area, so it
    // fails too.
    const float cross = Vector3::Cross(v[t[i + 1]] - v[t[i]], v[t[i + 2]] - v[t[i]]).z;
    EXPECT_LT(cross, 0) << "triangle " << t[i] << "," << t[i + 1] << "," << t[i + 2];
  }
  for (const auto& n : mesh.normals()) {
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, 0);
    EXPECT_NEAR(n.z, -1, 1e-6);
  }
}

TEST(ExtendForehead, RejectsOtherVertexCountsAndLeavesTheMeshAlone) {
  engine::Mesh mesh;
  mesh.SetVertices(std::vector<Vector3>(67, Vector3{0.1f, 0.2f, 0.3f}));
  mesh.SetTriangles({0, 1, 2});
  try {
    ExtendForehead(mesh);
    ADD_FAILURE() << "no error";
  } catch (const engine::ArgumentException& e) {
    EXPECT_STREQ(e.what(), "Invalid face mask mesh");
    EXPECT_EQ(e.paramName(), "mesh");
  }
  // The untouched count, triangles and still empty UVs show that the check comes before the first
  // write.
  EXPECT_EQ(mesh.vertexCount(), 67);
  EXPECT_EQ(mesh.triangles(), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(mesh.uv().empty());
}

// UV points numbered so that each polygon's members can be read off their x.
std::vector<Vector2> NumberedUv(int count) {
  std::vector<Vector2> uv(count);
  for (int i = 0; i < count; ++i) uv[i] = {static_cast<float>(i), 0};
  return uv;
}

std::vector<int> Indices(const std::vector<Vector2>& polygon) {
  std::vector<int> indices;
  // Small whole numbers are exact in a float, so the cast gives back the index that NumberedUv
  // stored.
  for (const auto& p : polygon) indices.push_back(static_cast<int>(p.x));
  return indices;
}

// Both ends are included: Range(0, 16) holds 17 values. The last value must not lie more than one
// below the first, or the size turns negative.
std::vector<int> Range(int first, int last) {
  std::vector<int> r(last - first + 1);
  std::iota(r.begin(), r.end(), first);
  return r;
}

TEST(SelectAlphaMaskPolygons, OutlineFollowsTheJawThenForeheadOrBrows) {
  std::vector<int> withForehead = Range(0, 16);
  // The arc runs back from the side of jaw point 16 to that of point 0, so the outline closes
  // without crossing itself: 17 + 5 = 22 points.
  for (int i : Range(68, 72)) withForehead.push_back(i);
  EXPECT_EQ(Indices(SelectAlphaMaskPolygons(NumberedUv(73), true, true).baseArea), withForehead);
  EXPECT_EQ(withForehead.size(), 22u);

  std::vector<int> withBrows = Range(0, 16);
  // The brows are walked backwards and 21 and 22 are left out, which joins 23 straight to 20: 17 +
  // 8 = 25 points.
  for (int i : {26, 25, 24, 23, 20, 19, 18, 17}) withBrows.push_back(i);
  EXPECT_EQ(Indices(SelectAlphaMaskPolygons(NumberedUv(68), false, false).baseArea), withBrows);
  EXPECT_EQ(withBrows.size(), 25u);
}

TEST(SelectAlphaMaskPolygons, HolesFollowTheTwoOptions) {
  // The mouth hole is the inner lip ring 60 to 67, so the lips themselves stay covered.
  const std::vector<int> eye1 = Range(36, 41), eye2 = Range(42, 47), mouth = Range(60, 67);
  struct Case {
    bool eyes, mouth;
    std::vector<std::vector<int>> holes;
  };
  const Case cases[] = {{true, false, {eye1, eye2}},
                        {false, true, {mouth}},
                        {true, true, {eye1, eye2, mouth}},
                        {false, false, {}}};
  for (int count : {68, 73})
    for (const auto& c : cases) {
      const auto polygons = SelectAlphaMaskPolygons(NumberedUv(count), c.eyes, c.mouth);
      std::vector<std::vector<int>> holes;
      for (const auto& h : polygons.exclusionAreas) holes.push_back(Indices(h));
      // The comparison depends on order: eyes first, then the mouth.
      EXPECT_EQ(holes, c.holes) << count << " points, eyes " << c.eyes << ", mouth " << c.mouth;
    }
}

TEST(SelectAlphaMaskPolygons, RejectsOtherPointCounts) {
  for (int count : {0, 67, 69, 72, 74}) {
    try {
      SelectAlphaMaskPolygons(NumberedUv(count), true, true);
      ADD_FAILURE() << "no error for " << count << " points";
    } catch (const engine::ArgumentException& e) {
      EXPECT_STREQ(e.what(), "Invalid face landmark points");
      EXPECT_EQ(e.paramName(), "uv");
    }
    EXPECT_THROW(CreateFaceMaskAlphaMaskTexture(64, 64, NumberedUv(count), false, false),
                 engine::ArgumentException);
  }
}

// The template's alpha mask: the face shows, the eyes and the mouth only when asked.
TEST(CreateFaceMaskAlphaMaskTexture, CutsTheChosenHolesOutOfTheTemplateFace) {
  engine::Mesh mesh = MakeFaceMaskMesh();
  ExtendForehead(mesh);
  const auto& uv = mesh.uv2();
  const float size = kFaceMaskTextureSize;
  // The row index grows with v, and the factor 3 steps over RGB24 texels to read the first
  // channel. Both coordinates must stay below 1, or the index runs past the texture.
  auto texelAt = [&](const engine::Texture& t, Vector2 p) {
    return t.row(static_cast<int>(p.y * size))[static_cast<int>(p.x * size) * 3];
  };
  auto centre = [&](int first, int last) {
    Vector2 c;
    for (int i = first; i <= last; ++i) c = c + uv[i];
    return c * (1.0f / (last - first + 1));
  };
  // Probes in the middle of their areas, away from the edges, so that exactly 0 or 255 can be
  // expected.
  const Vector2 eye = centre(36, 41), mouth = centre(60, 67), forehead = uv[70] + (uv[27] - uv[70]) * 0.5f;

  const auto open = CreateFaceMaskAlphaMaskTexture(size, size, uv, true, true);
  ASSERT_EQ(open->width(), kFaceMaskTextureSize);
  ASSERT_EQ(open->format(), engine::TextureFormat::RGB24);
  EXPECT_EQ(texelAt(*open, eye), 0);
  EXPECT_EQ(texelAt(*open, mouth), 0);
  EXPECT_EQ(texelAt(*open, forehead), 255);
  EXPECT_EQ(texelAt(*open, {0.02f, 0.02f}), 0);

  const auto closed = CreateFaceMaskAlphaMaskTexture(size, size, uv, false, false);
  EXPECT_EQ(texelAt(*closed, eye), 255);
  EXPECT_EQ(texelAt(*closed, mouth), 255);
}

}  // namespace
}  // namespace facereel
