// Cost of one per-frame colour-correction refresh: a ~110 x 140 face on a 320 x 240 frame matched
// against a 512 x 512 RGBA mask image, with the Parts' tables and matched skin to skin; and the boundary
// blend's offsets for the same face, beside OpenCV's Poisson cloning of that face into a 720 x 540 frame
// (what the boundary blend stands in for). Reports the heap allocations one refresh makes in steady state.
#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <vector>

#include "color/boundary_color_match.h"
#include "color/face_mask_color_corrector.h"
#include "counting_allocator.h"
#include "mask/built_in_masks.h"
#include "mask/face_mask_mesh_template.h"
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

std::vector<Vector2> FrameLandmarks() {
  // The frame's face: the annotation scaled to about 110 x 140 pixels and moved into the frame.
  std::vector<Vector2> points;
  for (Vector2 p : kMaskLandmarks) points.push_back(p * 0.8f + Vector2{40, -40});
  return points;
}

void BM_UpdateLUTTex(benchmark::State& state) {
  const cv::Mat mask = Photo("2008_001322.jpg", {512, 512}, cv::COLOR_BGR2RGBA);
  const cv::Mat frame = Photo("2009_004587.jpg", {320, 240}, cv::COLOR_BGR2RGB);
  const std::vector<Vector2> frameLandmarks = FrameLandmarks();

  FaceMaskColorCorrector corrector;
  corrector.SetSkinMatching(state.range(0) != 0);
  corrector.UpdateLUTTex(1, mask, frame, kMaskLandmarks, frameLandmarks);  // builds the masks
  const long before = bench::AllocationCount();
  for (auto _ : state) {
    auto lut = corrector.UpdateLUTTex(1, mask, frame, kMaskLandmarks, frameLandmarks);
    benchmark::DoNotOptimize(lut->GetRawTextureData().data());
  }
  state.counters["allocs_per_update"] =
      benchmark::Counter(static_cast<double>(bench::AllocationCount() - before) / state.iterations());
}
BENCHMARK(BM_UpdateLUTTex)->ArgName("skin")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BoundaryBlend(benchmark::State& state) {
  const cv::Mat mask = Photo("2008_001322.jpg", {512, 512}, cv::COLOR_BGR2RGBA);
  const cv::Mat frame = Photo("2009_004587.jpg", {320, 240}, cv::COLOR_BGR2RGB);
  const std::vector<Vector2> frameLandmarks = FrameLandmarks();
  const std::vector<int> triangles = MakeFaceMaskMesh().triangles();
  BoundaryColorMatch match;
  std::vector<engine::Vector3> face;
  match.Update(face, mask, frame, kMaskLandmarks, frameLandmarks, triangles, nullptr, nullptr);
  for (auto _ : state) {
    const auto& offsets =
        match.Update(face, mask, frame, kMaskLandmarks, frameLandmarks, triangles, nullptr, nullptr);
    benchmark::DoNotOptimize(offsets.data());
  }
}
BENCHMARK(BM_BoundaryBlend)->Unit(benchmark::kMicrosecond);

// One face's hull cloned into the frame as the screen shows it (720 x 540).
void BM_SeamlessClone(benchmark::State& state) {
  cv::Mat frame = Photo("2009_004587.jpg", {720, 540}, cv::COLOR_BGR2RGB);
  const cv::Mat face = Photo("2008_001322.jpg", {720, 540}, cv::COLOR_BGR2RGB);
  std::vector<cv::Point> hull;
  for (Vector2 p : FrameLandmarks())
    hull.emplace_back(static_cast<int>(p.x * 2.25f), static_cast<int>(p.y * 2.25f));
  cv::convexHull(std::vector<cv::Point>(hull), hull);
  cv::Mat region(frame.size(), CV_8UC1, cv::Scalar(0)), out;
  cv::fillConvexPoly(region, hull, cv::Scalar(255));
  const cv::Rect box = cv::boundingRect(hull);
  for (auto _ : state) {
    cv::seamlessClone(face, frame, region, {box.x + box.width / 2, box.y + box.height / 2}, out,
                      cv::NORMAL_CLONE);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_SeamlessClone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace facereel

BENCHMARK_MAIN();
