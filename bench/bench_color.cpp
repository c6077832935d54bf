// Cost of one per-frame colour-correction refresh: a ~110 x 140 face on a 320 x 240 frame matched
// against a 512 x 512 RGBA mask image. Reports the heap allocations one refresh makes in steady state.
#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "color/face_mask_color_corrector.h"
#include "counting_allocator.h"
#include "mask/built_in_masks.h"
#include "support/fixtures.h"

namespace facereel {
namespace {

using engine::Vector2;

// The built-in default annotation of the mask image.
const std::vector<Vector2> kMaskLandmarks(DefaultMaskPoints().begin(), DefaultMaskPoints().end());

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
  const long before = bench::AllocationCount();
  for (auto _ : state) {
    auto lut = corrector.UpdateLUTTex(1, mask, frame, kMaskLandmarks, frameLandmarks);
    benchmark::DoNotOptimize(lut->GetRawTextureData().data());
  }
  state.counters["allocs_per_update"] =
      benchmark::Counter(static_cast<double>(bench::AllocationCount() - before) / state.iterations());
}
BENCHMARK(BM_UpdateLUTTex)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace facereel

BENCHMARK_MAIN();
