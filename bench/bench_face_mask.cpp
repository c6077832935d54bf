// The face-mask shader alone, over the spans of two faces on the 720 x 1280 screen with the demo's
// material: an RGBA32 photo, the RGB24 alpha mask made from the mask mesh (eyes and mouth open), the
// colour matrix, vertex-colour offsets and the coverage fringe. The faces, about 110 x 170 pixels,
// give the demo session's load: it shades 37,500 pixels in 4,400 spans a frame on average. The spans
// are recorded once from the rasteriser, so the figure is the shader's own cost (pixels per second).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "engine/scene/world.h"
#include "mask/face_mask_mesh_template.h"
#include "mask/face_mask_shader.h"
#include "mask/forehead.h"
#include "support/fixtures.h"

namespace {

using namespace facereel::engine;

// Keeps every span the rasteriser hands it, to shade them again later.
class SpanRecorder final : public Shader {
 public:
  const std::string& name() const override { return name_; }
  void Shade(const Material&, const ShadeSpan& span) const override { spans.push_back(span); }
  mutable std::vector<ShadeSpan> spans;

 private:
  std::string name_ = "SpanRecorder";
};

// A colour matrix near the identity, as the colour transfer makes them.
TexturePtr ColourMatrixTexture() {
  const int16_t m[12] = {4200, -60, 30, 200, 40, 3990, -20, -150, -10, 80, 4100, 90};
  auto t = std::make_shared<Texture>(24, 1, TextureFormat::R8);
  for (int k = 0; k < 12; ++k) {
    t->row(0)[2 * k] = static_cast<uint8_t>(m[k] & 255);
    t->row(0)[2 * k + 1] = static_cast<uint8_t>((m[k] >> 8) & 255);
  }
  return t;
}

ShaderPtr FaceMaskShader() {
  facereel::RegisterFaceMaskShader();
  return Shader::Find(facereel::FaceMaskShader::kName);
}

struct FaceMaskScene {
  static constexpr int kScreenWidth = 720, kScreenHeight = 1280;
  std::vector<ShadeSpan> spans;
  cv::Mat image;
  Material material{FaceMaskShader()};

  FaceMaskScene() {
    auto mesh = std::make_shared<Mesh>(facereel::MakeFaceMaskMesh());
    facereel::ExtendForehead(*mesh);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> offset(-20, 20);
    std::vector<Vector3> colors(mesh->vertices().size());
    for (auto& c : colors) c = {offset(rng), offset(rng), offset(rng)};
    mesh->SetColors(colors);

    World world;
    auto cameraObject = world.CreateObject("Main Camera");
    cameraObject->transform().localPosition = {0, 0, -10};
    auto& camera = cameraObject->AddComponent<Camera>();
    camera.orthographicSize = kScreenHeight / 2.0f;  // one unit a pixel
    auto recorder = std::make_shared<SpanRecorder>();
    auto recording = std::make_shared<Material>(recorder);
    recording->coverageEdges = true;
    for (auto [x, y] : {std::pair{-160.0f, 200.0f}, {150.0f, -100.0f}}) {
      auto face = world.CreateObject("FaceMesh");
      face->transform().localPosition = {x, y, 0};
      face->transform().localScale = {270, 300, 1};  // the mesh's outline spans about 0.75 x 0.85
      face->AddComponent<MeshFilter>().sharedMesh = mesh;
      face->AddComponent<MeshRenderer>().sharedMaterial = recording;
    }
    Renderer renderer;
    renderer.maxBands = 1;
    renderer.Render(world, camera, kScreenWidth, kScreenHeight, image);
    spans = std::move(recorder->spans);

    material.SetTexture("_MainTex", facereel::testing::RandomTexture(300, 300, TextureFormat::RGBA32, 2));
    constexpr float kMaskSize = facereel::kFaceMaskTextureSize;
    material.SetTexture("_MaskTex", facereel::CreateFaceMaskAlphaMaskTexture(kMaskSize, kMaskSize,
                                                                             mesh->uv2(), true, true, 0.06f));
    material.SetTexture("_ColorMatrix", ColourMatrixTexture());
    material.SetFloat("_ColorTransfer", 1);
    material.SetFloat("_Fade", 0);
  }
};

void BM_FaceMaskShade(benchmark::State& state) {
  FaceMaskScene scene;
  const Shader& shader = *scene.material.shader();
  int64_t pixels = 0;
  for (const ShadeSpan& span : scene.spans) pixels += span.x1 - span.x0;
  for (auto _ : state) {
    for (const ShadeSpan& span : scene.spans) shader.Shade(scene.material, span);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["spans"] = static_cast<double>(scene.spans.size());
  state.counters["pixels"] = static_cast<double>(pixels);
}
BENCHMARK(BM_FaceMaskShade)->Unit(benchmark::kMicrosecond);

// The same spans cut to no pixels: what each span costs before its first pixel (the material's
// properties, the samplers' set-up).
void BM_FaceMaskShadeSpanSetUp(benchmark::State& state) {
  FaceMaskScene scene;
  const Shader& shader = *scene.material.shader();
  for (ShadeSpan& span : scene.spans) span.x1 = span.x0;
  for (auto _ : state) {
    for (const ShadeSpan& span : scene.spans) shader.Shade(scene.material, span);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.spans.size()));
}
BENCHMARK(BM_FaceMaskShadeSpanSetUp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
