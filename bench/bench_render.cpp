// One composed frame as the compositor draws it on a 720 x 1280 portrait screen: the 320 x 240 video
// frame on a quad spanning the width (720 x 540 pixels) and two face masks of about 130 x 130 pixels,
// each a 72-vertex, 112-triangle mesh drawn with the face-mask shader, soft alpha and a lookup table.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/render/builtin_shaders.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/rasterizer.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "engine/render/unlit_texture_shader.h"
#include "engine/scene/world.h"
#include "mask/face_mask_shader.h"

namespace {

using namespace facereel::engine;

TexturePtr NoiseTexture(int w, int h, TextureFormat format, unsigned seed) {
  auto t = std::make_shared<Texture>(w, h, format);
  std::mt19937 rng(seed);
  for (auto& b : t->rawData()) b = static_cast<uint8_t>(rng());
  return t;
}

// White disc with a soft rim and a dark hole, like an alpha mask.
TexturePtr SoftMask(int size) {
  auto t = std::make_shared<Texture>(size, size, TextureFormat::R8);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float dx = (x + 0.5f) / size - 0.5f, dy = (y + 0.5f) / size - 0.5f;
      const float r = std::sqrt(dx * dx + dy * dy);
      const float outer = std::clamp((0.48f - r) / 0.06f, 0.0f, 1.0f);
      const float hole = std::clamp((r - 0.08f) / 0.03f, 0.0f, 1.0f);
      t->row(y)[x] = static_cast<uint8_t>(255 * outer * hole);
    }
  return t;
}

std::shared_ptr<Mesh> FrameQuad() {
  auto m = std::make_shared<Mesh>();
  m->SetVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
  m->SetUV({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  m->SetTriangles({0, 1, 2, 0, 2, 3});
  return m;
}

// A 9 x 8 grid of jittered points over a w x h patch of the overlay's unit square.
std::shared_ptr<Mesh> FaceMesh(float cx, float cy, float w, float h, unsigned seed) {
  constexpr int kCols = 9, kRows = 8;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> jitter(-0.25f, 0.25f);
  std::vector<Vector3> vertices;
  std::vector<Vector2> uv;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const bool edge = r == 0 || c == 0 || r == kRows - 1 || c == kCols - 1;
      const float s = (c + (edge ? 0 : jitter(rng))) / (kCols - 1),
                  t = (r + (edge ? 0 : jitter(rng))) / (kRows - 1);
      vertices.push_back({cx + (s - 0.5f) * w, cy + (t - 0.5f) * h, 0});
      uv.push_back({s, t});
    }
  std::vector<int> triangles;
  for (int r = 0; r + 1 < kRows; ++r)
    for (int c = 0; c + 1 < kCols; ++c) {
      const int i = r * kCols + c;
      triangles.insert(triangles.end(), {i, i + 1, i + kCols + 1, i, i + kCols + 1, i + kCols});
    }
  auto m = std::make_shared<Mesh>();
  m->SetVertices(std::move(vertices));
  m->SetUV(uv);
  m->SetUV2(uv);
  m->SetTriangles(std::move(triangles));
  return m;
}

struct FrameScene {
  static constexpr int kScreenWidth = 720, kScreenHeight = 1280;
  World world;
  Camera* camera = nullptr;

  FrameScene() {
    RegisterBuiltinShaders();
    facereel::RegisterFaceMaskShader();
    auto cameraObject = world.CreateObject("Main Camera");
    cameraObject->transform().localPosition = {0, 0, -10};
    camera = &cameraObject->AddComponent<Camera>();
    camera->orthographicSize = 320.0f * kScreenHeight / kScreenWidth * 0.5f;

    auto quad = world.CreateObject("Quad");
    quad->transform().localScale = {320, 240, 1};
    quad->AddComponent<MeshFilter>().sharedMesh = FrameQuad();
    auto frameMaterial = std::make_shared<Material>(Shader::Find(UnlitTextureShader::kName));
    frameMaterial->set_mainTexture(NoiseTexture(320, 240, TextureFormat::RGB24, 1));
    quad->AddComponent<MeshRenderer>().sharedMaterial = frameMaterial;

    auto overlay = world.CreateObject("TrackedMeshOverlay");
    overlay->transform().localScale = {320, 240, 1};
    const TexturePtr maskImage = NoiseTexture(256, 256, TextureFormat::RGBA32, 2);
    const TexturePtr alphaMask = SoftMask(256);
    const TexturePtr lut = NoiseTexture(256, 1, TextureFormat::RGB24, 3);
    const float faceW = 130.0f / 720, faceH = 130.0f / 540;
    for (auto [cx, cy] : {std::pair{-0.2f, 0.1f}, {0.22f, -0.05f}}) {
      auto face = world.CreateObject("FaceMesh");
      face->transform().SetParent(&overlay->transform());
      face->AddComponent<MeshFilter>().sharedMesh = FaceMesh(cx, cy, faceW, faceH, 4);
      auto material = std::make_shared<Material>(Shader::Find(facereel::FaceMaskShader::kName));
      material->SetTexture("_MainTex", maskImage);
      material->SetTexture("_MaskTex", alphaMask);
      material->SetTexture("_LUTTex", lut);
      material->SetFloat("_ColorCorrection", 1);
      material->SetFloat("_Fade", 0);
      auto& renderer = face->AddComponent<MeshRenderer>();
      renderer.sharedMaterial = material;
      renderer.sortingOrder = 1;
    }
  }
};

// Argument: the most bands the picture is split into; 1 draws it on one core, 0 on all of them.
void RenderLoop(benchmark::State& state, FrameScene& scene) {
  Renderer renderer;
  renderer.maxBands = static_cast<int>(state.range(0));
  cv::Mat image;
  for (auto _ : state) {
    renderer.Render(scene.world, *scene.camera, FrameScene::kScreenWidth, FrameScene::kScreenHeight, image);
    benchmark::DoNotOptimize(image.data);
    benchmark::ClobberMemory();
  }
}

void BM_RenderFrame(benchmark::State& state) {
  FrameScene scene;
  RenderLoop(state, scene);
}
BENCHMARK(BM_RenderFrame)->ArgName("maxBands")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same frame without the masks, to tell the two costs apart.
void BM_RenderFrameQuadOnly(benchmark::State& state) {
  FrameScene scene;
  for (auto* o : scene.world.Find("TrackedMeshOverlay")->transform().children())
    o->sceneObject().SetActive(false);
  RenderLoop(state, scene);
}
BENCHMARK(BM_RenderFrameQuadOnly)->ArgName("maxBands")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The frame's quad alone, drawn straight into its 720 x 540 pixels: the unlit shader's share of the
// frame, without the renderer's clearing and bands.
void BM_DrawUpscaledFrame(benchmark::State& state) {
  RegisterBuiltinShaders();
  Material material(Shader::Find(UnlitTextureShader::kName));
  material.set_mainTexture(NoiseTexture(320, 240, TextureFormat::RGB24, 1));
  Matrix4x4 toPixels;
  toPixels.m[0] = {720, 0, 0, 360};
  toPixels.m[1] = {0, -540, 0, 270};
  const auto quad = FrameQuad();
  cv::Mat image(540, 720, CV_8UC3);
  for (auto _ : state) {
    DrawMesh(*quad, toPixels, material, image);
    benchmark::DoNotOptimize(image.data);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawUpscaledFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
