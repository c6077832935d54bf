#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/errors.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/rasterizer.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "engine/render/unlit_texture_shader.h"
#include "engine/scene/world.h"
#include "support/fixtures.h"

namespace facereel::engine {
namespace {

// Adds 1 to the red byte of every pixel it is asked to shade, so overdraw and gaps show.
class CountingShader final : public Shader {
 public:
  const std::string& name() const override {
    static const std::string n = "Test/Counting";
    return n;
  }
  void Shade(const Material&, const ShadeSpan& span) const override {
    for (int x = span.x0; x < span.x1; ++x) ++span.row[3 * x];
  }
};

// Writes round(100 * u), round(100 * v), round(100 * u2) at each pixel.
class UvProbeShader final : public Shader {
 public:
  const std::string& name() const override {
    static const std::string n = "Test/UvProbe";
    return n;
  }
  void Shade(const Material&, const ShadeSpan& span) const override {
    for (int x = span.x0; x < span.x1; ++x) {
      const int k = x - span.x0;
      uint8_t* p = span.row + 3 * x;
      p[0] = static_cast<uint8_t>(std::lround(100 * (span.u + k * span.du)));
      p[1] = static_cast<uint8_t>(std::lround(100 * (span.v + k * span.dv)));
      p[2] = static_cast<uint8_t>(std::lround(100 * (span.u2 + k * span.du2)));
    }
  }
};

// Mixes a colour made of the UVs and a fixed blue into each pixel at one quarter, so the result depends
// on the order in which overlapping triangles reach a pixel.
class QuarterBlendShader final : public Shader {
 public:
  explicit QuarterBlendShader(uint8_t blue) : blue_(blue) {}
  const std::string& name() const override {
    static const std::string n = "Test/QuarterBlend";
    return n;
  }
  void Shade(const Material&, const ShadeSpan& span) const override {
    for (int x = span.x0; x < span.x1; ++x) {
      const int k = x - span.x0;
      const int src[3] = {static_cast<int>(std::lround(255 * std::clamp(span.u + k * span.du, 0.0f, 1.0f))),
                          static_cast<int>(std::lround(255 * std::clamp(span.v + k * span.dv, 0.0f, 1.0f))),
                          blue_};
      uint8_t* p = span.row + 3 * x;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((3 * p[c] + src[c] + 2) / 4);
    }
  }

 private:
  uint8_t blue_;
};

// Unit square (0..1 in x and y, UVs equal to the position), as two triangles sharing a diagonal.
Mesh UnitQuad() {
  Mesh m;
  m.SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  m.SetUV({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  m.SetTriangles({0, 1, 2, 0, 2, 3});
  return m;
}

// Object (x right, y up, the unit square) to a w x h picture that it fills, top row first.
Matrix4x4 FillPicture(int w, int h) {
  Matrix4x4 m;
  m.m[0] = {static_cast<float>(w), 0, 0, 0};
  m.m[1] = {0, -static_cast<float>(h), 0, static_cast<float>(h)};
  return m;
}

Material UnlitWith(TexturePtr texture) {
  RegisterBuiltinShaders();
  Material material(Shader::Find(UnlitTextureShader::kName));
  material.set_mainTexture(std::move(texture));
  return material;
}

// Expected colour of a texel as the unlit shader shows it (RGB; grey for R8).
cv::Vec3b TexelRgb(const Texture& t, int x, int yUp) {
  const uint8_t* p = t.row(yUp) + x * t.bytesPerPixel();
  return t.format() == TextureFormat::R8 ? cv::Vec3b(p[0], p[0], p[0]) : cv::Vec3b(p[0], p[1], p[2]);
}

// Bilinear value with clamp to edge, computed in double and rounded half up.
double Bilinear(const Texture& t, int channel, double u, double v) {
  const double tx = u * t.width() - 0.5, ty = v * t.height() - 0.5;
  const auto texel = [&](int x, int y) {
    x = std::clamp(x, 0, t.width() - 1);
    y = std::clamp(y, 0, t.height() - 1);
    return static_cast<double>(t.row(y)[x * t.bytesPerPixel() + channel]);
  };
  const int x0 = static_cast<int>(std::floor(tx)), y0 = static_cast<int>(std::floor(ty));
  const double fx = tx - x0, fy = ty - y0;
  return (texel(x0, y0) * (1 - fx) + texel(x0 + 1, y0) * fx) * (1 - fy) +
         (texel(x0, y0 + 1) * (1 - fx) + texel(x0 + 1, y0 + 1) * fx) * fy;
}

TEST(Shader, PropertyIdsAreStablePerNameAndRegistryFindsByName) {
  const int mainTex = Shader::PropertyToID("_MainTex");
  EXPECT_EQ(Shader::PropertyToID("_MainTex"), mainTex);
  EXPECT_NE(Shader::PropertyToID("_SomethingElse"), mainTex);

  RegisterBuiltinShaders();
  RegisterBuiltinShaders();
  const auto unlit = Shader::Find("Unlit/Texture");
  ASSERT_NE(unlit, nullptr);
  EXPECT_EQ(unlit->name(), "Unlit/Texture");
  EXPECT_EQ(Shader::Find("Unlit/Nothing"), nullptr);
  EXPECT_THROW(Shader::Register(nullptr), ArgumentNullException);
}

TEST(UnlitTextureShader, OneToOneReproducesEveryTexelUpright) {
  for (TextureFormat format : {TextureFormat::RGB24, TextureFormat::RGBA32, TextureFormat::R8}) {
    SCOPED_TRACE(static_cast<int>(format));
    const TexturePtr texture = testing::RandomTexture(9, 7, format, 1);
    cv::Mat image(7, 9, CV_8UC3, cv::Scalar(1, 2, 3));
    DrawMesh(UnitQuad(), FillPicture(9, 7), UnlitWith(texture), image);
    for (int row = 0; row < 7; ++row)
      for (int x = 0; x < 9; ++x)
        ASSERT_EQ(image.at<cv::Vec3b>(row, x), TexelRgb(*texture, x, 6 - row)) << x << "," << row;
  }
  // A frame shown at its own size on a screen of that size, where the single-precision texture
  // coordinates are furthest from texel centres: still every texel as it is.
  const TexturePtr frame = testing::RandomTexture(1280, 720, TextureFormat::RGB24, 3);
  cv::Mat image(720, 1280, CV_8UC3, cv::Scalar(1, 2, 3));
  DrawMesh(UnitQuad(), FillPicture(1280, 720), UnlitWith(frame), image);
  for (int row = 0; row < 720; ++row)
    for (int x = 0; x < 1280; ++x)
      ASSERT_EQ(image.at<cv::Vec3b>(row, x), TexelRgb(*frame, x, 719 - row)) << x << "," << row;
}

TEST(UnlitTextureShader, MagnifiedPixelsAreBilinear) {
  struct Case {
    int w, h, scaleNum, scaleDen;
    int tolerance;  // 2x puts every sample on exact quarter weights
  };
  for (const Case c : {Case{5, 4, 2, 1, 0}, Case{8, 4, 9, 4, 1}}) {
    SCOPED_TRACE(c.scaleNum);
    const TexturePtr texture = testing::RandomTexture(c.w, c.h, TextureFormat::RGB24, 2);
    const int W = c.w * c.scaleNum / c.scaleDen, H = c.h * c.scaleNum / c.scaleDen;
    cv::Mat image(H, W, CV_8UC3, cv::Scalar(0, 0, 0));
    DrawMesh(UnitQuad(), FillPicture(W, H), UnlitWith(texture), image);
    for (int row = 0; row < H; ++row)
      for (int x = 0; x < W; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          const double u = (x + 0.5) / W, v = 1.0 - (row + 0.5) / H;
          const double expected = std::floor(Bilinear(*texture, ch, u, v) + 0.5);
          ASSERT_NEAR(image.at<cv::Vec3b>(row, x)[ch], expected, c.tolerance)
              << x << "," << row << " ch " << ch;
        }
  }
}

TEST(UnlitTextureShader, NoTextureDrawsWhite) {
  cv::Mat image(4, 4, CV_8UC3, cv::Scalar(9, 9, 9));
  DrawMesh(UnitQuad(), FillPicture(4, 4), UnlitWith(nullptr), image);
  EXPECT_EQ(cv::countNonZero(image.reshape(1) != 255), 0);
}

// A convex polygon cut into a fan of triangles of both windings around a vertex on a pixel centre, so
// that inner edges run through pixel centres; it also reaches past the picture's left and bottom.
TEST(DrawMesh, FanCoversEachInsidePixelExactlyOnce) {
  // Vertices on 1/4 pixels (exact after snapping); the inner edges run from the centre along integer
  // steps, crossing 20 pixel centres in all.
  const std::vector<Vector2> outline{{-3.75f, 2.75f}, {9.75f, -0.25f},  {15, 4},
                                     {15, 10.25f},    {10.25f, 14.75f}, {2, 14.75f}};
  const Vector2 centre{7.5f, 6.5f};
  Mesh mesh;
  std::vector<Vector3> vertices{{centre.x, centre.y, 0}};
  for (auto p : outline) vertices.push_back({p.x, p.y, 0});
  std::vector<int> triangles;
  const int n = static_cast<int>(outline.size());
  for (int i = 0; i < n; ++i) {
    const int a = 1 + i, b = 1 + (i + 1) % n;
    if (i % 2)
      triangles.insert(triangles.end(), {0, a, b});
    else
      triangles.insert(triangles.end(), {0, b, a});
  }
  mesh.SetVertices(vertices);
  mesh.SetTriangles(triangles);

  const Material material(std::make_shared<CountingShader>());
  cv::Mat image(12, 14, CV_8UC3, cv::Scalar(0, 0, 0));
  DrawMesh(mesh, Matrix4x4::Identity(), material, image);

  for (int row = 0; row < image.rows; ++row)
    for (int x = 0; x < image.cols; ++x) {
      const double px = x + 0.5, py = row + 0.5;
      bool inside = true;  // the outline runs clockwise on screen, and no outline edge meets a centre
      for (int i = 0; i < n; ++i) {
        const Vector2 a = outline[i], b = outline[(i + 1) % n];
        inside &= (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x) > 0;
      }
      ASSERT_EQ(image.at<cv::Vec3b>(row, x)[0], inside ? 1 : 0) << x << "," << row;
    }
}

TEST(DrawMesh, SquareOnPixelBordersCoversItsPixelsOnly) {
  // Edges on pixel borders and a diagonal through pixel centres: 3 x 3 pixels, each once.
  Matrix4x4 toPixels = Matrix4x4::Scale({3, 3, 1});
  toPixels.m[0][3] = 2;
  toPixels.m[1][3] = 1;
  const Material material(std::make_shared<CountingShader>());
  cv::Mat image(6, 7, CV_8UC3, cv::Scalar(0, 0, 0));
  DrawMesh(UnitQuad(), toPixels, material, image);
  for (int row = 0; row < 6; ++row)
    for (int x = 0; x < 7; ++x)
      ASSERT_EQ(image.at<cv::Vec3b>(row, x)[0], (x >= 2 && x < 5 && row >= 1 && row < 4) ? 1 : 0)
          << x << "," << row;
}

TEST(DrawMesh, InterpolatesUvSetsAndFillsMissingOnes) {
  struct Case {
    bool uv, uv2;
  };
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, false}}) {
    SCOPED_TRACE(c.uv * 2 + c.uv2);
    Mesh mesh;
    mesh.SetVertices({{0, 0, 0}, {20, 0, 0}, {0, 10, 0}});
    mesh.SetTriangles({0, 1, 2});
    if (c.uv) mesh.SetUV({{0.1f, 0.2f}, {0.9f, 0.2f}, {0.1f, 0.6f}});
    if (c.uv2) mesh.SetUV2({{0.5f, 0}, {0.0f, 0}, {0.5f, 1}});
    cv::Mat image(10, 20, CV_8UC3, cv::Scalar(255, 255, 255));
    DrawMesh(mesh, Matrix4x4::Identity(), Material(std::make_shared<UvProbeShader>()), image);
    for (auto [x, row] : {std::pair{0, 0}, {7, 3}, {2, 8}, {15, 1}}) {
      const double px = x + 0.5, py = row + 0.5;
      const double u = c.uv ? 0.1 + 0.8 * px / 20 : 0, v = c.uv ? 0.2 + 0.4 * py / 10 : 0;
      const double u2 = c.uv2 ? 0.5 - 0.5 * px / 20 : u;
      const cv::Vec3b p = image.at<cv::Vec3b>(row, x);
      EXPECT_EQ(p[0], std::lround(100 * u)) << x << "," << row;
      EXPECT_EQ(p[1], std::lround(100 * v)) << x << "," << row;
      EXPECT_EQ(p[2], std::lround(100 * u2)) << x << "," << row;
    }
  }
}

// Writes the span's vertex colour at each pixel, or 255s when it has none.
class ColorProbeShader final : public Shader {
 public:
  const std::string& name() const override {
    static const std::string n = "Test/ColorProbe";
    return n;
  }
  void Shade(const Material&, const ShadeSpan& span) const override {
    for (int x = span.x0; x < span.x1; ++x)
      for (int c = 0; c < 3; ++c)
        span.row[3 * x + c] =
            span.hasColor ? static_cast<uint8_t>(
                                std::lround(span.color[c] + static_cast<float>(x - span.x0) * span.dcolor[c]))
                          : 255;
  }
};

TEST(DrawMesh, InterpolatesVertexColoursWhenEveryVertexHasOne) {
  Mesh mesh;
  mesh.SetVertices({{0, 0, 0}, {20, 0, 0}, {0, 10, 0}});
  mesh.SetTriangles({0, 1, 2});
  mesh.SetColors({{0, 100, 50}, {200, 100, 50}, {0, 0, 250}});
  cv::Mat image(10, 20, CV_8UC3, cv::Scalar(7, 7, 7));
  const Material probe(std::make_shared<ColorProbeShader>());
  DrawMesh(mesh, Matrix4x4::Identity(), probe, image);
  for (auto [x, row] : {std::pair{0, 0}, {7, 3}, {2, 8}, {15, 1}}) {
    const double fx = (x + 0.5) / 20, fy = (row + 0.5) / 10;  // weights of vertices 1 and 2
    const cv::Vec3b p = image.at<cv::Vec3b>(row, x);
    EXPECT_EQ(p[0], std::lround(200 * fx)) << x << "," << row;
    EXPECT_EQ(p[1], std::lround(100 * (1 - fy))) << x << "," << row;
    EXPECT_EQ(p[2], std::lround(50 * (1 - fy) + 250 * fy)) << x << "," << row;
  }
  mesh.SetColors({{1, 2, 3}, {4, 5, 6}});  // fewer than the vertices: no colours
  DrawMesh(mesh, Matrix4x4::Identity(), probe, image);
  EXPECT_EQ(image.at<cv::Vec3b>(3, 7), cv::Vec3b(255, 255, 255));
}

TEST(DrawMesh, RejectsNonRgbTargetAndSkipsMaterialWithoutShader) {
  cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(0));
  EXPECT_THROW(DrawMesh(UnitQuad(), FillPicture(4, 4), UnlitWith(nullptr), grey), ArgumentException);
  cv::Mat image(4, 4, CV_8UC3, cv::Scalar(7, 7, 7));
  DrawMesh(UnitQuad(), FillPicture(4, 4), Material(nullptr), image);
  EXPECT_EQ(cv::countNonZero(image.reshape(1) != 7), 0);
}

// Renders a world through a camera: placement, background, sorting order and what is skipped.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltinShaders();
    auto cameraObject = world.CreateObject("Camera");
    cameraObject->transform().localPosition = {10, 5, -10};
    camera = &cameraObject->AddComponent<Camera>();
    camera->orthographicSize = 2;  // 40 px high picture: 10 px per unit
    camera->backgroundColor = {0.2f, 0.4f, 0.6f, 1};
  }

  // A solid-coloured unit square centred on its object's origin.
  SceneObject& AddSquare(const std::string& name, Vector3 position, cv::Vec3b colour, int sortingOrder) {
    auto object = world.CreateObject(name);
    object->transform().localPosition = position;
    auto mesh = std::make_shared<Mesh>();
    mesh->SetVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
    mesh->SetUV({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    mesh->SetTriangles({0, 1, 2, 0, 2, 3});
    object->AddComponent<MeshFilter>().sharedMesh = mesh;
    auto texture = std::make_shared<Texture>(1, 1, TextureFormat::RGB24);
    std::copy(colour.val, colour.val + 3, texture->rawData().begin());
    auto material = std::make_shared<Material>(Shader::Find(UnlitTextureShader::kName));
    material->set_mainTexture(texture);
    auto& renderer = object->AddComponent<MeshRenderer>();
    renderer.sharedMaterial = material;
    renderer.sortingOrder = sortingOrder;
    return *object;
  }

  cv::Vec3b At(int x, int row) const { return image.at<cv::Vec3b>(row, x); }

  World world;
  Camera* camera = nullptr;
  Renderer renderer;
  cv::Mat image;
};

TEST_F(RendererTest, DrawsBySortingOrderThenCreationAtCameraPlacement) {
  const cv::Vec3b red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), bg(51, 102, 153);
  AddSquare("top", {10, 5, 0}, red, 5);           // pixels 15..24 x 15..24
  AddSquare("bottom", {10.5f, 5, 0}, green, -1);  // 20..29 x 15..24, drawn first
  AddSquare("tie", {10, 4.5f, 0}, blue, 5);       // 15..24 x 20..29, drawn after "top"
  renderer.Render(world, *camera, 40, 40, image);

  ASSERT_EQ(image.size(), cv::Size(40, 40));
  EXPECT_EQ(At(0, 0), bg);
  EXPECT_EQ(At(15, 15), red);
  EXPECT_EQ(At(14, 15), bg);
  EXPECT_EQ(At(24, 19), red);  // over green
  EXPECT_EQ(At(29, 15), green);
  EXPECT_EQ(At(30, 15), bg);
  EXPECT_EQ(At(17, 22), blue);  // same order as red, made later
  EXPECT_EQ(At(22, 29), blue);
  EXPECT_EQ(At(22, 30), bg);
}

TEST_F(RendererTest, FollowsParentsAndSkipsHiddenOrIncomplete) {
  const cv::Vec3b red(255, 0, 0), bg(51, 102, 153);
  auto parent = world.CreateObject("parent");
  parent->transform().localPosition = {1, 1, 0};
  parent->transform().localScale = {2, 2, 1};
  SceneObject& child = AddSquare("child", {4.5f, 2, 0}, red, 0);  // world centre (10, 5), 2 x 2 units
  child.transform().SetParent(&parent->transform());
  AddSquare("hidden", {8, 4, 0}, red, 0).SetActive(false);
  AddSquare("disabled", {12, 4, 0}, red, 0).GetComponent<MeshRenderer>()->enabled = false;
  AddSquare("no mesh", {8, 6, 0}, red, 0).GetComponent<MeshFilter>()->sharedMesh = nullptr;
  renderer.Render(world, *camera, 40, 40, image);

  // The child covers pixels 10..29 in both directions; nothing else is drawn.
  EXPECT_EQ(At(10, 10), red);
  EXPECT_EQ(At(29, 29), red);
  EXPECT_EQ(At(30, 20), bg);
  EXPECT_EQ(At(9, 20), bg);
  cv::Mat redMask;
  cv::inRange(image, cv::Scalar(255, 0, 0), cv::Scalar(255, 0, 0), redMask);
  EXPECT_EQ(cv::countNonZero(redMask), 20 * 20);
}

// A clipped renderer draws only the pixels of its clip rectangle's box (in its own space, here under a
// scaled parent), and leaves those it draws as they are without the clip.
TEST_F(RendererTest, ClipRectKeepsTheDrawingInsideItsBox) {
  const cv::Vec3b red(255, 0, 0), bg(51, 102, 153);
  auto frame = world.CreateObject("frame");
  frame->transform().localPosition = {10, 5, 0};
  frame->transform().localScale = {2, 1, 1};  // the unit square is pixels 10..29 x 15..24
  // The face is placed in the frame's own space, as masks are, and reaches beyond its top-right corner.
  SceneObject& face = AddSquare("face", {0, 0, 0}, red, 0);
  face.transform().SetParent(&frame->transform());
  face.GetComponent<MeshFilter>()->sharedMesh->SetVertices(
      {{-0.25f, 0, 0}, {0.75f, 0, 0}, {0.75f, 1, 0}, {-0.25f, 1, 0}});
  renderer.Render(world, *camera, 40, 40, image);
  const cv::Mat unclipped = image.clone();

  face.GetComponent<MeshRenderer>()->clipRect = Rect{-0.5f, -0.5f, 1, 1};
  renderer.Render(world, *camera, 40, 40, image);
  for (int row = 0; row < 40; ++row)
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 10 && x < 30 && row >= 15 && row < 25;
      ASSERT_EQ(At(x, row), inside ? unclipped.at<cv::Vec3b>(row, x) : bg) << x << ", " << row;
    }
  EXPECT_EQ(At(29, 15), red);
  EXPECT_EQ(unclipped.at<cv::Vec3b>(14, 29), red) << "the face reaches beyond the frame without the clip";
}

// The picture is drawn in bands on several threads: whatever the split, it must equal the picture drawn
// on one thread, seams between bands and blending order of overlapping triangles included.
TEST_F(RendererTest, BandedDrawingEqualsOneBand) {
  // A photo on a quad that fills the picture, as the frame quad does.
  const cv::Mat photo = testing::LoadRgb(testing::FacePhoto("2008_002506.jpg"));
  auto texture = std::make_shared<Texture>(photo.cols, photo.rows, TextureFormat::RGB24);
  for (int y = 0; y < photo.rows; ++y)
    std::copy(photo.ptr<uint8_t>(photo.rows - 1 - y), photo.ptr<uint8_t>(photo.rows - 1 - y) + 3 * photo.cols,
              texture->row(y));
  auto quad = world.CreateObject("quad");
  quad->transform().localPosition = {10, 5, 0};
  quad->transform().localScale = {9, 16, 1};
  auto quadMesh = std::make_shared<Mesh>();
  quadMesh->SetVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
  quadMesh->SetUV({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  quadMesh->SetTriangles({0, 1, 2, 0, 2, 3});
  quad->AddComponent<MeshFilter>().sharedMesh = quadMesh;
  auto photoMaterial = std::make_shared<Material>(Shader::Find(UnlitTextureShader::kName));
  photoMaterial->set_mainTexture(texture);
  quad->AddComponent<MeshRenderer>().sharedMaterial = photoMaterial;

  // Overlapping see-through triangles, tall enough to cross many bands, drawn in sorting order with a
  // tie; the first mesh also overlaps itself.
  struct Blended {
    std::vector<Vector3> vertices;
    int sortingOrder;
    uint8_t blue;
  };
  const Blended blended[] = {
      {{{7, -2, 0}, {13, 1, 0}, {8, 12, 0}, {6, 0, 0}, {14, 3, 0}, {11, 10, 0}}, 2, 40},
      {{{9.3f, -1.7f, 0}, {12.9f, 11.1f, 0}, {6.1f, 9.6f, 0}}, 1, 200},
      {{{5, 4.2f, 0}, {15, 4.7f, 0}, {10.2f, 5.9f, 0}}, 2, 120},
  };
  std::vector<MeshRenderer*> blendedRenderers;
  for (const Blended& b : blended) {
    auto object = world.CreateObject("blended");
    auto mesh = std::make_shared<Mesh>();
    mesh->SetVertices(b.vertices);
    std::vector<Vector2> uv;
    for (const Vector3& p : b.vertices) uv.push_back({(p.x - 5) / 10, (p.y + 3) / 16});
    mesh->SetUV(uv);
    std::vector<int> triangles(b.vertices.size());
    for (size_t i = 0; i < triangles.size(); ++i) triangles[i] = static_cast<int>(i);
    mesh->SetTriangles(triangles);
    object->AddComponent<MeshFilter>().sharedMesh = mesh;
    auto& renderer = object->AddComponent<MeshRenderer>();
    renderer.sharedMaterial = std::make_shared<Material>(std::make_shared<QuarterBlendShader>(b.blue));
    renderer.sortingOrder = b.sortingOrder;
    blendedRenderers.push_back(&renderer);
  }

  struct Picture {
    int width, height;
  };
  for (const Picture size : {Picture{720, 1280}, Picture{333, 517}}) {
    SCOPED_TRACE(size.height);
    camera->orthographicSize = 8;  // the quad spans the height
    Renderer single;
    single.maxBands = 1;
    cv::Mat expected;
    single.Render(world, *camera, size.width, size.height, expected);

    // The triangles were drawn: the picture is not just the photo.
    Renderer photoOnly;
    photoOnly.maxBands = 1;
    cv::Mat photoAlone;
    for (MeshRenderer* r : blendedRenderers) r->enabled = false;
    photoOnly.Render(world, *camera, size.width, size.height, photoAlone);
    for (MeshRenderer* r : blendedRenderers) r->enabled = true;
    cv::Mat changed;
    cv::compare(expected.reshape(1), photoAlone.reshape(1), changed, cv::CMP_NE);
    EXPECT_GT(cv::countNonZero(changed), size.width * size.height / 10);

    for (int bands : {0, 7, 64}) {
      SCOPED_TRACE(bands);
      Renderer banded;
      banded.maxBands = bands;
      cv::Mat actual;
      banded.Render(world, *camera, size.width, size.height, actual);
      cv::Mat differ;
      cv::compare(actual.reshape(1), expected.reshape(1), differ, cv::CMP_NE);
      EXPECT_EQ(cv::countNonZero(differ), 0);
    }
  }
}

}  // namespace
}  // namespace facereel::engine
