// Cost of one per-frame colour-correction refresh: a ~110 x 140 face on a 320 x 240 frame matched
// against a 512 x 512 RGBA mask image. Reports the heap allocations one refresh makes in steady state.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "color/face_mask_color_corrector.h"
#include "support/fixtures.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Counting replacement of the global allocator. GCC takes free() on memory from operator new for a
// mismatch, although this pair is consistent.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace facereel {
namespace {

using engine::Vector2;

// The built-in default annotation of the mask image.
const std::vector<Vector2> kMaskLandmarks = {
    {84, 148},  {84, 167},  {86, 187},  {89, 206},  {96, 224},  {106, 240}, {119, 253}, {134, 264},
    {151, 266}, {168, 264}, {184, 254}, {197, 241}, {207, 226}, {214, 209}, {218, 190}, {221, 170},
    {221, 150}, {100, 125}, {108, 117}, {119, 114}, {130, 116}, {141, 120}, {164, 120}, {176, 116},
    {187, 115}, {199, 118}, {206, 126}, {153, 133}, {153, 144}, {154, 156}, {154, 168}, {142, 181},
    {148, 182}, {154, 184}, {160, 182}, {165, 181}, {113, 134}, {120, 127}, {129, 127}, {136, 136},
    {128, 137}, {119, 137}, {170, 137}, {177, 128}, {187, 128}, {193, 136}, {188, 139}, {178, 138},
    {127, 215}, {135, 204}, {145, 199}, {154, 201}, {163, 199}, {173, 205}, {178, 218}, {173, 225},
    {163, 229}, {154, 230}, {144, 228}, {134, 224}, {131, 215}, {145, 206}, {154, 207}, {163, 207},
    {175, 217}, {163, 219}, {154, 220}, {144, 218}};

cv::Mat Photo(const char* name, cv::Size size, int code) {
  cv::Mat bgr = cv::imread(testing::FacePhoto(name).string(), cv::IMREAD_COLOR);
  cv::resize(bgr, bgr, size, 0, 0, cv::INTER_AREA);
  cv::Mat out;
  cv::cvtColor(bgr, out, code);
  return out;
}

void BM_UpdateLUTTex(benchmark::State& state) {
  const cv::Mat mask = Photo("2008_001322.jpg", {512, 512}, cv::COLOR_BGR2RGBA);
  const cv::Mat frame = Photo("2009_004587.jpg", {320, 240}, cv::COLOR_BGR2RGB);
  // The frame's face: the annotation scaled to about 110 x 140 pixels and moved into the frame.
  std::vector<Vector2> frameLandmarks;
  for (Vector2 p : kMaskLandmarks) frameLandmarks.push_back(p * 0.8f + Vector2{40, -40});

  FaceMaskColorCorrector corrector;
  corrector.UpdateLUTTex(1, mask, frame, kMaskLandmarks, frameLandmarks);  // builds the masks
  const long before = allocations.load();
  for (auto _ : state) {
    auto lut = corrector.UpdateLUTTex(1, mask, frame, kMaskLandmarks, frameLandmarks);
    benchmark::DoNotOptimize(lut->GetRawTextureData().data());
  }
  state.counters["allocs_per_update"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before) / state.iterations());
}
BENCHMARK(BM_UpdateLUTTex)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace facereel

BENCHMARK_MAIN();
