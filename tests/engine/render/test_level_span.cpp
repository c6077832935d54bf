// The unlit shader's level spans (v constant along the row) take their own path: rows blended
// first, pixel taps shared between the rows of a quad, wide registers. Every pixel must still be the
// general sampler's, and nothing outside the span may be written.
#include <gtest/gtest.h>

#include <memory>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "engine/render/builtin_shaders.h"
#include "engine/render/material.h"
#include "engine/render/rasterizer.h"
#include "engine/render/shader.h"
#include "engine/render/texture_sampler.h"
#include "engine/render/unlit_texture_shader.h"
#include "support/fixtures.h"

namespace facereel::engine {
namespace {

// A face photo as the template frame: 320 x 240 RGB, bottom row first as textures are.
TexturePtr PhotoFrame() {
  cv::Mat rgb;
  cv::resize(testing::LoadRgb(testing::FacePhoto("2008_001322.jpg")), rgb, {320, 240}, 0, 0, cv::INTER_AREA);
  cv::flip(rgb, rgb, 0);
  auto t = std::make_shared<Texture>(320, 240, TextureFormat::RGB24);
  t->LoadRawTextureData({rgb.data, rgb.total() * 3});
  return t;
}

// The general sampler's RGB at each pixel of the span.
std::vector<uint8_t> SamplerRgb(const Texture& texture, const ShadeSpan& span) {
  BilinearSampler sampler(texture, span.u, span.v, span.du, span.dv);
  std::vector<uint8_t> rgb;
  for (int x = span.x0; x < span.x1; ++x) {
    uint32_t p = 0;
    switch (texture.format()) {
      case TextureFormat::RGB24:
        p = sampler.Next<3, 3>();
        break;
      case TextureFormat::RGBA32:
        p = sampler.Next<4, 3>();
        break;
      case TextureFormat::R8:
        p = sampler.Next<1, 1>() * 0x010101u;
        break;
    }
    rgb.insert(rgb.end(),
               {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16)});
  }
  return rgb;
}

// Draws each span with the unlit shader and checks it against the general sampler, and the rest of
// the row against what it held before.
class SamplerCheck final : public Shader {
 public:
  explicit SamplerCheck(int width) : width_(width) {}
  const std::string& name() const override {
    static const std::string n = "Test/SamplerCheck";
    return n;
  }
  void Shade(const Material& material, const ShadeSpan& span) const override {
    std::vector<uint8_t> expected(span.row, span.row + 3 * width_);
    const std::vector<uint8_t> inside = SamplerRgb(*material.PeekTexture(PropertyToID("_MainTex")), span);
    std::copy(inside.begin(), inside.end(), expected.begin() + 3 * span.x0);
    Shader::Find(UnlitTextureShader::kName)->Shade(material, span);
    ++spans;
    for (int j = 0; j < 3 * width_; ++j) wrong += span.row[j] != expected[j];
  }
  mutable int spans = 0, wrong = 0;

 private:
  int width_;
};

TEST(LevelSpan, SpansAlongRowsOfQuadsEqualTheGeneralSampler) {
  RegisterBuiltinShaders();
  // Quads drawn one after another, as the rasteriser cuts them into rows of two triangles: the rows
  // share their taps, a quad of another set-up replaces them.
  struct Case {
    const char* what;
    int w, h;              // picture
    float sx, tx, sy, ty;  // object to pixels
    bool mirrored;         // texture flipped left to right
  };
  const Case cases[] = {
      {"the demo's frame, 2.25 times", 720, 540, 720, 0, 540, 0, false},
      {"the same, shifted off the pixel grid", 740, 560, 700.3f, 9.37f, 530.6f, 11.2f, false},
      {"mirrored", 720, 540, 720, 0, 540, 0, true},
      {"4 times, past the picture's left and top", 1280, 720, 1300, -13.5f, 960, -120, false},
      {"the demo's frame again", 720, 540, 720, 0, 540, 0, false},
  };
  const TexturePtr frame = PhotoFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mesh quad;
    quad.SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    if (c.mirrored)
      quad.SetUV({{1, 0}, {0, 0}, {0, 1}, {1, 1}});
    else
      quad.SetUV({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    quad.SetTriangles({0, 1, 2, 0, 2, 3});
    Matrix4x4 toPixels;
    toPixels.m[0] = {c.sx, 0, 0, c.tx};
    toPixels.m[1] = {0, -c.sy, 0, c.sy + c.ty};
    auto check = std::make_shared<SamplerCheck>(c.w);
    Material material(check);
    material.set_mainTexture(frame);
    cv::Mat image(c.h, c.w, CV_8UC3, cv::Scalar(7, 77, 177));
    DrawMesh(quad, toPixels, material, image);
    EXPECT_GE(check->spans, 2 * 400);
    EXPECT_EQ(check->wrong, 0);
  }
}

TEST(LevelSpan, SpansToTheTexturesEdgesAndPastThemEqualTheGeneralSampler) {
  RegisterBuiltinShaders();
  struct Case {
    const char* what;
    int w, h;
    TextureFormat format;
    double t0, step;  // texel coordinate of the first pixel and per pixel
    float v;
    int x0, n;
  };
  constexpr auto RGB = TextureFormat::RGB24, RGBA = TextureFormat::RGBA32, GREY = TextureFormat::R8;
  const Case cases[] = {
      {"2.25 times across", 320, 240, RGB, 0.5 * 320 / 720 - 0.5, 320.0 / 720, 0.5f, 0, 720},
      {"from half a texel left of the first centre", 17, 5, RGB, -0.5, 0.25, 0.3f, 3, 40},
      {"to half a texel right of the last centre", 17, 5, RGB, 16.5 - 0.25 * 39, 0.25, 0.7f, 0, 40},
      {"both edges, 10 pixels for 5 texels", 5, 3, RGB, -0.5, 5.0 / 9, 0.5f, 1, 10},
      {"right to left", 40, 9, RGB, 39.4, -0.4, 0.61f, 2, 99},
      {"bottom row clamped", 31, 6, RGB, 0.2, 0.31, 0.0f, 0, 90},
      {"top row clamped", 31, 6, RGB, 0.2, 0.31, 1.0f, 0, 90},
      {"one to one, a third off the centres", 64, 4, RGB, 3.3, 1.0, 0.4f, 5, 50},
      {"halving", 64, 4, RGB, 0.5, 2.0, 0.4f, 0, 31},
      {"15.5 texels a pixel", 200, 4, RGB, 1.0, 15.5, 0.4f, 0, 12},
      {"17 texels a pixel", 200, 4, RGB, 1.0, 17.0, 0.4f, 0, 11},
      {"1 pixel", 9, 9, RGB, 4.2, 0.3, 0.5f, 0, 1},
      {"4 pixels", 9, 9, RGB, 4.2, 0.3, 0.5f, 3, 4},
      {"5 pixels", 9, 9, RGB, 4.2, 0.3, 0.5f, 3, 5},
      {"6 pixels", 9, 9, RGB, 4.2, 0.3, 0.5f, 3, 6},
      {"9 pixels", 9, 9, RGB, -0.1, 0.3, 0.5f, 0, 9},
      {"RGBA, both edges", 23, 7, RGBA, -0.5, 23.0 / 50, 0.45f, 0, 50},
      {"RGBA, right to left", 23, 7, RGBA, 22.4, -0.37, 0.8f, 4, 55},
      {"grey, both edges", 23, 7, GREY, -0.5, 23.0 / 50, 0.45f, 0, 50},
      {"grey, 3 pixels", 23, 7, GREY, 7.7, 0.9, 0.2f, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TexturePtr texture = testing::RandomTexture(c.w, c.h, c.format, 5);
    Material material(Shader::Find(UnlitTextureShader::kName));
    material.set_mainTexture(texture);
    std::vector<uint8_t> row(3 * (c.x0 + c.n + 8), 0xA5);
    ShadeSpan span{};
    span.x0 = c.x0;
    span.x1 = c.x0 + c.n;
    span.u = static_cast<float>((c.t0 + 0.5) / c.w);
    span.du = static_cast<float>(c.step / c.w);
    span.v = c.v;
    span.row = row.data();
    std::vector<uint8_t> expected(row.size(), 0xA5);
    const std::vector<uint8_t> inside = SamplerRgb(*texture, span);
    std::copy(inside.begin(), inside.end(), expected.begin() + 3 * c.x0);
    material.shader()->Shade(material, span);
    EXPECT_EQ(row, expected);
  }
}

}  // namespace
}  // namespace facereel::engine
