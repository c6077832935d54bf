#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/rasterizer.h"
#include "engine/render/shader.h"
#include "engine/render/texture_sampler.h"
#include "mask/face_mask_shader.h"

namespace facereel {
namespace {

using engine::Material;
using engine::Matrix4x4;
using engine::Mesh;
using engine::Shader;
using engine::Texture;
using engine::TextureFormat;
using engine::TexturePtr;

constexpr int kW = 16, kH = 12;
const cv::Vec3b kFrame(40, 80, 120);

// The unit square filling a kW x kH picture at one texel per pixel. The second UV set is mirrored left
// to right, so a shader that samples the mask with the wrong set puts the hole on the wrong side.
Mesh MirroredQuad() {
  Mesh m;
  m.SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  m.SetUV({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  m.SetUV2({{1, 0}, {0, 0}, {0, 1}, {1, 1}});
  m.SetTriangles({0, 1, 2, 0, 2, 3});
  return m;
}

Matrix4x4 FillPicture() {
  Matrix4x4 m;
  m.m[0] = {kW, 0, 0, 0};
  m.m[1] = {0, -kH, 0, kH};
  return m;
}

// Colour (200, 100, 50) everywhere; alpha 102 in texel columns 8..11, else 255.
TexturePtr MainTexture() {
  auto t = std::make_shared<Texture>(kW, kH, TextureFormat::RGBA32);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = t->row(y) + 4 * x;
      p[0] = 200, p[1] = 100, p[2] = 50, p[3] = (x >= 8 && x <= 11) ? 102 : 255;
    }
  return t;
}

// Coverage by texel column: 0..3 hole (0), 4..5 soft edge (128), 6.. shown (255). Through the mirrored
// second UV set, picture column x reads mask column 15 - x.
TexturePtr MaskTexture() {
  auto t = std::make_shared<Texture>(kW, kH, TextureFormat::R8);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) t->row(y)[x] = x <= 3 ? 0 : x <= 5 ? 128 : 255;
  return t;
}

// Red inverted, green halved, blue raised by 10 (saturating).
TexturePtr Lut() {
  auto t = std::make_shared<Texture>(256, 1, TextureFormat::RGB24);
  for (int k = 0; k < 256; ++k) {
    t->rawData()[k * 3 + 0] = static_cast<uint8_t>(255 - k);
    t->rawData()[k * 3 + 1] = static_cast<uint8_t>(k / 2);
    t->rawData()[k * 3 + 2] = static_cast<uint8_t>(std::min(255, k + 10));
  }
  return t;
}

Material MaskMaterial(float fade, float colorCorrection, TexturePtr lut) {
  RegisterFaceMaskShader();
  Material material(Shader::Find(FaceMaskShader::kName));
  material.SetTexture("_MainTex", MainTexture());
  material.SetTexture("_MaskTex", MaskTexture());
  material.SetFloat("_Fade", fade);
  material.SetFloat("_ColorCorrection", colorCorrection);
  if (lut) material.SetTexture("_LUTTex", std::move(lut));
  return material;
}

cv::Mat Frame() {
  return cv::Mat(kH, kW, CV_8UC3, cv::Scalar(kFrame[0], kFrame[1], kFrame[2]));
}

struct Probe {
  int x;
  cv::Vec3b expected;
};

struct MaskCase {
  const char* what;
  float fade, colorCorrection;
  bool withLut;
  std::vector<Probe> probes;  // each checked on every row
};

// Expected values worked by hand with the shader's documented arithmetic, e.g. alpha column 8 at fade 0:
// A = round(round(255 * 102 / 255) * 255 / 255) = 102, red = round((200 * 102 + 40 * 153) / 255) = 104.
const MaskCase kCases[] = {
    {"shown",
     0.0f,
     0.0f,
     true,
     {{2, {200, 100, 50}},  // inside: the mask image as it is
      {8, {104, 88, 92}},   // image alpha 102
      {10, {72, 84, 106}},  // soft edge 128 and alpha 102: A = round(128 * 102 / 255) = 51
      {13, kFrame}}},       // hole
    {"half faded, lookup table",
     0.5f,
     1.0f,
     true,
     {{2, {48, 65, 90}},    // F = 128, A = 128, colour (55, 50, 60) after the table
      {10, {42, 77, 114}},  // A = round(51 * 128 / 255) = 26
      {14, kFrame}}},
    {"pipeline fade, correction without a table",
     0.475f,
     1.0f,
     false,
     {{2, {124, 91, 83}}}},  // F = round(133.875) = 134 = A; colours left alone
    {"fully faded", 1.0f, 1.0f, true, {{0, kFrame}, {2, kFrame}, {8, kFrame}, {10, kFrame}, {15, kFrame}}},
};

TEST(FaceMaskShader, BlendsMaskImageOverFrameAsComputedByHand) {
  for (const MaskCase& c : kCases) {
    SCOPED_TRACE(c.what);
    cv::Mat image = Frame();
    engine::DrawMesh(MirroredQuad(), FillPicture(),
                     MaskMaterial(c.fade, c.colorCorrection, c.withLut ? Lut() : nullptr), image);
    for (const Probe& p : c.probes)
      for (int row = 0; row < kH; ++row)
        ASSERT_EQ(image.at<cv::Vec3b>(row, p.x), p.expected) << "x " << p.x << " row " << row;
  }
}

// R' = 0.5 R + 0.1, G' = G, B' = 0.25 R + 0.5 B, as 16-bit units of 1 / 4096.
TexturePtr ColourMatrix() {
  const int16_t entries[12] = {2048, 0, 0, 410, 0, 4096, 0, 0, 1024, 0, 2048, 0};
  auto t = std::make_shared<Texture>(24, 1, TextureFormat::R8);
  for (int i = 0; i < 12; ++i) {
    const auto u = static_cast<uint16_t>(entries[i]);
    t->row(0)[2 * i] = static_cast<uint8_t>(u & 0xFF);
    t->row(0)[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
  return t;
}

// The matrix after the table, each channel (sum + 2048) >> 12: (200, 100, 50) gives (126, 100, 75);
// through the table first, (55, 50, 60) gives (53, 50, 44). Switched off, the colours stay.
TEST(FaceMaskShader, ColourMatrixAppliesAfterTheTable) {
  const struct {
    float transfer, correction;
    cv::Vec3b expected;
  } cases[] = {{1, 0, {126, 100, 75}}, {1, 1, {53, 50, 44}}, {0, 0, {200, 100, 50}}};
  for (const auto& c : cases) {
    Material material = MaskMaterial(0, c.correction, Lut());
    material.SetFloat("_ColorTransfer", c.transfer);
    material.SetTexture("_ColorMatrix", ColourMatrix());
    cv::Mat image = Frame();
    engine::DrawMesh(MirroredQuad(), FillPicture(), material, image);
    EXPECT_EQ(image.at<cv::Vec3b>(4, 2), c.expected) << c.transfer << " " << c.correction;
  }
}

// Vertex colours are offsets after the matrix: (126, 100, 75) with (+20, -110, +200) at every vertex
// gives (146, 0, 255), clamped; a mesh without them is drawn as before.
TEST(FaceMaskShader, VertexColoursOffsetTheCorrectedColour) {
  Material material = MaskMaterial(0, 0, nullptr);
  material.SetFloat("_ColorTransfer", 1);
  material.SetTexture("_ColorMatrix", ColourMatrix());
  Mesh mesh = MirroredQuad();
  mesh.SetColors(std::vector<engine::Vector3>(4, engine::Vector3{20, -110, 200}));
  cv::Mat image = Frame();
  engine::DrawMesh(mesh, FillPicture(), material, image);
  EXPECT_EQ(image.at<cv::Vec3b>(4, 2), cv::Vec3b(146, 0, 255));
  mesh.SetColors(std::vector<engine::Vector3>(3, engine::Vector3{20, 20, 20}));  // one short: none
  image = Frame();
  engine::DrawMesh(mesh, FillPicture(), material, image);
  EXPECT_EQ(image.at<cv::Vec3b>(4, 2), cv::Vec3b(126, 100, 75));
}

// Grain: a flat mask image drawn with "_Grain" g has the spread g, the same offset in all three
// channels, new with every seed and the same again for the same seed; without it the image is drawn
// flat as before.
TEST(FaceMaskShader, GrainOfTheGivenSpreadIsNewWithEverySeed) {
  static constexpr int kSide = 64;  // one texel a pixel: 4096 grain values
  const auto draw = [](float grain, float seed) {
    RegisterFaceMaskShader();
    Material material(Shader::Find(FaceMaskShader::kName));
    auto flat = std::make_shared<Texture>(kSide, kSide, TextureFormat::RGB24);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        uint8_t* p = flat->row(y) + 3 * x;
        p[0] = 200, p[1] = 100, p[2] = 50;
      }
    material.SetTexture("_MainTex", flat);
    material.SetFloat("_Grain", grain);
    material.SetFloat("_GrainSeed", seed);
    cv::Mat image(kSide, kSide, CV_8UC3, cv::Scalar(kFrame[0], kFrame[1], kFrame[2]));
    Matrix4x4 m;
    m.m[0] = {kSide, 0, 0, 0};
    m.m[1] = {0, -kSide, 0, kSide};
    engine::DrawMesh(MirroredQuad(), m, material, image);
    return image;
  };
  EXPECT_EQ(cv::norm(draw(0, 1), cv::Mat(kSide, kSide, CV_8UC3, cv::Scalar(200, 100, 50)), cv::NORM_INF), 0);

  const cv::Mat a = draw(8, 1), b = draw(8, 2), again = draw(8, 1);
  EXPECT_EQ(cv::norm(a, again, cv::NORM_INF), 0);
  double sum = 0, squares = 0, changed = 0;
  int n = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const cv::Vec3b p = a.at<cv::Vec3b>(y, x);
      const double d = p[1] - 100.0;
      ASSERT_EQ(p[0] - 200, p[1] - 100);
      ASSERT_EQ(p[2] - 50, p[1] - 100);
      sum += d, squares += d * d, ++n;
      changed += p != b.at<cv::Vec3b>(y, x) ? 1 : 0;
    }
  const double mean = sum / n, spread = std::sqrt(squares / n - mean * mean);
  EXPECT_NEAR(mean, 0, 0.6);
  EXPECT_NEAR(spread, 8, 0.6);
  EXPECT_GT(changed / n, 0.8);
}

TEST(FaceMaskShader, WithoutTexturesDrawsWhiteAtFullCoverage) {
  RegisterFaceMaskShader();
  Material material(Shader::Find(FaceMaskShader::kName));
  cv::Mat image = Frame();
  engine::DrawMesh(MirroredQuad(), FillPicture(), material, image);
  EXPECT_EQ(image.at<cv::Vec3b>(5, 5), cv::Vec3b(255, 255, 255));
}

// Two triangles of opposite winding share a diagonal through pixel centres; blending any pixel twice
// would show as a brighter pixel.
TEST(FaceMaskShader, SharedEdgeIsBlendedOnce) {
  RegisterFaceMaskShader();
  Material material(Shader::Find(FaceMaskShader::kName));  // white, full coverage
  material.SetFloat("_Fade", 0.5f);
  Mesh mesh;
  mesh.SetVertices({{1.25f, 1.25f, 0}, {9.25f, 1.25f, 0}, {9.25f, 9.25f, 0}, {1.25f, 9.25f, 0}});
  mesh.SetTriangles({0, 1, 2, 0, 3, 2});
  cv::Mat image = Frame();
  engine::DrawMesh(mesh, Matrix4x4::Identity(), material, image);

  // A = 128: round((255 * 128 + 40 * 127) / 255) = 148, and 168, 188 for green and blue.
  const cv::Vec3b blended(148, 168, 188);
  for (int row = 0; row < kH; ++row)
    for (int x = 0; x < kW; ++x) {
      const bool inside = x >= 1 && x <= 8 && row >= 1 && row <= 8;
      ASSERT_EQ(image.at<cv::Vec3b>(row, x), inside ? blended : kFrame) << x << "," << row;
    }
}

// A white diamond on the frame colour: with coverage edges the pixels just outside its slanted sides
// are blended by how close they lie, the inside and everything a pixel away stay as without.
TEST(FaceMaskShader, CoverageFringeSoftensTheOutlineByOnePixel) {
  RegisterFaceMaskShader();
  Mesh mesh;
  mesh.SetVertices({{8, 0.3f, 0}, {15.7f, 6, 0}, {8, 11.7f, 0}, {0.3f, 6, 0}});
  mesh.SetTriangles({0, 1, 2, 0, 2, 3});
  cv::Mat plain = Frame(), soft = Frame();
  Material material(Shader::Find(FaceMaskShader::kName));
  engine::DrawMesh(mesh, Matrix4x4::Identity(), material, plain);
  material.coverageEdges = true;
  engine::DrawMesh(mesh, Matrix4x4::Identity(), material, soft);

  const cv::Vec3b white(255, 255, 255);
  int blended = 0;
  for (int row = 0; row < kH; ++row)
    for (int x = 0; x < kW; ++x) {
      const cv::Vec3b p = plain.at<cv::Vec3b>(row, x), s = soft.at<cv::Vec3b>(row, x);
      if (p == white) {
        ASSERT_EQ(s, white) << x << "," << row;  // inside: unchanged
        continue;
      }
      ASSERT_EQ(p, kFrame);
      // Outside: the frame or a blend towards white, never both channels out of step.
      ASSERT_TRUE(s == kFrame || (s[0] > kFrame[0] && s[0] < 255)) << x << "," << row;
      if (s != kFrame) {
        ++blended;
        // Only next to the diamond: a neighbour is inside.
        bool nextToInside = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int yy = row + dy, xx = x + dx;
            if (yy >= 0 && yy < kH && xx >= 0 && xx < kW)
              nextToInside |= plain.at<cv::Vec3b>(yy, xx) == white;
          }
        EXPECT_TRUE(nextToInside) << x << "," << row;
      }
    }
  EXPECT_GT(blended, 12);
}

TexturePtr Noise(int w, int h, TextureFormat format, unsigned seed) {
  auto t = std::make_shared<Texture>(w, h, format);
  std::mt19937 rng(seed);
  for (auto& b : t->rawData()) b = static_cast<uint8_t>(rng());
  return t;
}

// Channels 0..3 of the sample (grey repeated, alpha 255 where there is none), through the sampler's
// general, clamped Next().
uint32_t Sample(engine::BilinearSampler& s, TextureFormat format) {
  switch (format) {
    case TextureFormat::RGB24:
      return s.Next<3, 3>() | 0xFF000000u;
    case TextureFormat::RGBA32:
      return s.Next<4, 4>();
    case TextureFormat::R8:
      break;
  }
  return s.Next<1, 1>() * 0x010101u | 0xFF000000u;
}

int Div255(int x) {
  return static_cast<int>(std::lround(x / 255.0));
}

// The arithmetic of face_mask_shader.h, pixel by pixel.
void ExpectedSpan(const Texture& main, const Texture& mask, const uint8_t* lut, const int16_t (*matrix)[4],
                  int keep, const engine::ShadeSpan& span, uint8_t* row) {
  engine::BilinearSampler colour(main, span.u, span.v, span.du, span.dv);
  engine::BilinearSampler coverage(mask, span.u2, span.v2, span.du2, span.dv2);
  for (int x = span.x0; x < span.x1; ++x) {
    const float dx = static_cast<float>(x - span.x0);
    int m = static_cast<int>(Sample(coverage, mask.format()) & 255);
    const float share = std::clamp(span.coverage + span.dcoverage * dx, 0.0f, 1.0f);
    m = Div255(m * static_cast<int>(std::lround(255 * share)));
    const uint32_t src = Sample(colour, main.format());
    const int alpha = Div255(Div255(m * static_cast<int>(src >> 24)) * keep);
    if (alpha == 0) continue;
    int s[3], t[3];
    for (int c = 0; c < 3; ++c)
      s[c] = t[c] = lut ? lut[((src >> (8 * c)) & 255) * 3 + c] : (src >> (8 * c)) & 255;
    for (int c = 0; matrix && c < 3; ++c)
      s[c] = std::clamp(
          (matrix[c][0] * t[0] + matrix[c][1] * t[1] + matrix[c][2] * t[2] + 255 * matrix[c][3] + 2048) >> 12,
          0, 255);
    for (int c = 0; span.hasColor && c < 3; ++c)
      s[c] = std::clamp(s[c] + static_cast<int>(std::lround(span.color[c] + span.dcolor[c] * dx)), 0, 255);
    for (int c = 0; c < 3; ++c)
      row[3 * x + c] = static_cast<uint8_t>(Div255(s[c] * alpha + row[3 * x + c] * (255 - alpha)));
  }
}

// Spans laid over the textures in texel units of "_MainTex" (first texel centre at 0, last at size - 1),
// the mask (of the same size) sampled at the same texture coordinates: inside, and running past each edge,
// forwards and backwards, so that both the unclamped spans and the clamped ones are drawn.
struct SpanPath {
  const char* what;
  float x, y, dx, dy;  // first sample point and step per pixel, in texels
  int length;
};
const SpanPath kPaths[] = {
    {"inside", 0.3f, 1.6f, 0.37f, 0.05f, 16},
    {"last pair of columns at the end", 0.2f, 2.4f, (5.99f - 0.2f) / 15, 0, 16},
    {"last pair of rows at the end", 1.2f, 0.1f, 0.2f, (3.99f - 0.1f) / 15, 16},
    {"onto the last column's centre", 0.5f, 3.99f, (5.999f - 0.5f) / 15, 0, 16},
    {"past the right edge", 3.1f, 0.7f, 0.41f, 0.02f, 16},
    {"from left of the first column", -0.4f, 3.3f, 0.29f, 0, 16},
    {"backwards past the left edge", 6.2f, 1.1f, -0.47f, 0.03f, 16},
    {"below the bottom row", 1.2f, -0.3f, 0.3f, 0, 16},
    {"onto the top row", 0.6f, 3.2f, 0.33f, 0.06f, 16},
    {"the top row's last texel", 6, 4, -0.02f, 0, 3},
    {"steeply across the rows", 2.5f, -0.6f, 0.05f, 0.4f, 14},
    {"one pixel", 4.2f, 2.7f, 0, 0, 1},
};

TEST(FaceMaskShader, SpansInsideAndAcrossTheEdgesFollowTheDocumentedArithmetic) {
  RegisterFaceMaskShader();
  constexpr int kMainW = 7, kMainH = 5;
  const TextureFormat formats[] = {TextureFormat::RGB24, TextureFormat::RGBA32, TextureFormat::R8};
  const int16_t matrix[3][4] = {{4700, -900, 300, -60}, {-500, 3600, 1200, 40}, {800, 200, 3900, -120}};
  const TexturePtr lut = Noise(256, 1, TextureFormat::RGB24, 7);
  auto matrixTexture = std::make_shared<Texture>(24, 1, TextureFormat::R8);
  for (int i = 0; i < 12; ++i) {
    const auto u = static_cast<uint16_t>(matrix[i / 4][i % 4]);
    matrixTexture->row(0)[2 * i] = static_cast<uint8_t>(u & 0xFF);
    matrixTexture->row(0)[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
  for (const TextureFormat mainFormat : formats)
    for (const TextureFormat maskFormat : formats)
      for (const bool everything : {false, true}) {
        const TexturePtr main = Noise(kMainW, kMainH, mainFormat, 1),
                         mask = Noise(kMainW, kMainH, maskFormat, 2);
        Material material(Shader::Find(FaceMaskShader::kName));
        material.SetTexture("_MainTex", main);
        material.SetTexture("_MaskTex", mask);
        material.SetTexture("_LUTTex", lut);
        material.SetTexture("_ColorMatrix", matrixTexture);
        material.SetFloat("_ColorCorrection", everything);
        material.SetFloat("_ColorTransfer", everything);
        material.SetFloat("_Fade", everything ? 0.25f : 0);
        for (const SpanPath& path : kPaths) {
          SCOPED_TRACE(::testing::Message()
                       << path.what << ", formats " << static_cast<int>(mainFormat) << " "
                       << static_cast<int>(maskFormat) << ", all options " << everything);
          engine::ShadeSpan span{};
          span.x0 = 0, span.x1 = path.length;
          span.u = span.u2 = (path.x + 0.5f) / kMainW, span.v = span.v2 = (path.y + 0.5f) / kMainH;
          span.du = span.du2 = path.dx / kMainW, span.dv = span.dv2 = path.dy / kMainH;
          if (everything) {
            span.coverage = 0.2f, span.dcoverage = 0.09f;
            span.hasColor = true;
            const float color[3] = {-30.6f, 12.5f, 180.2f}, dcolor[3] = {3.3f, -1.7f, -19.1f};
            std::copy(color, color + 3, span.color), std::copy(dcolor, dcolor + 3, span.dcolor);
          }
          const TexturePtr frame = Noise(path.length, 1, TextureFormat::RGB24, 3);
          std::vector<uint8_t> drawn(frame->rawData().begin(), frame->rawData().end()), expected = drawn;
          span.row = drawn.data();
          material.shader()->Shade(material, span);
          ExpectedSpan(*main, *mask, everything ? lut->row(0) : nullptr, everything ? matrix : nullptr,
                       everything ? 191 : 255, span, expected.data());
          for (int x = 0; x < path.length; ++x)
            ASSERT_EQ(cv::Vec3b(drawn[3 * x], drawn[3 * x + 1], drawn[3 * x + 2]),
                      cv::Vec3b(expected[3 * x], expected[3 * x + 1], expected[3 * x + 2]))
                << "pixel " << x;
        }
      }
}

TEST(FaceMaskShader, RegistersOnceUnderItsName) {
  RegisterFaceMaskShader();
  const auto first = Shader::Find("FaceMask");
  RegisterFaceMaskShader();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Shader::Find("FaceMask"), first);
  EXPECT_EQ(first->name(), "FaceMask");
}

}  // namespace
}  // namespace facereel
