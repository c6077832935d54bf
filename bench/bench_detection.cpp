// Cost of the per-frame detection steps on a 320 x 240 frame holding one face about 100 px tall.
#include <benchmark/benchmark.h>

#include "compositor/face_detection.h"
#include "support/clips.h"
#include "support/fixtures.h"
#include "tracking/image_bridge_utils.h"

namespace {
using namespace facereel;

struct Setup {
  cv::Mat frame = testing::MakeFaceFrame({}, 0);
  cv::Mat gray = cv::Mat(frame.rows, frame.cols, CV_8UC1);
  cv::CascadeClassifier cascade = LoadCascade(testing::CascadePath().string());
  LandmarkDetector detector{testing::ShapePredictorPath().string()};
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_HaarDetectFaceRects(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state)
    benchmark::DoNotOptimize(DetectFaceRects(s.frame, false, s.cascade, s.detector, s.gray));
  if (DetectFaceRects(s.frame, false, s.cascade, s.detector, s.gray).size() != 1)
    state.SkipWithError("no face");
}

void BM_HogDetectFaceRects(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state)
    benchmark::DoNotOptimize(DetectFaceRects(s.frame, true, s.cascade, s.detector, s.gray));
  if (DetectFaceRects(s.frame, true, s.cascade, s.detector, s.gray).size() != 1)
    state.SkipWithError("no face");
}

void BM_ShapePredictorFit(benchmark::State& state) {
  Setup& s = Shared();
  ImageBridgeUtils::SetImage(s.detector, s.frame);
  const std::vector<engine::Rect> faces = s.detector.Detect();
  if (faces.empty()) {
    state.SkipWithError("no face");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(s.detector.DetectLandmark(faces[0]));
}

}  // namespace

BENCHMARK(BM_HaarDetectFaceRects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HogDetectFaceRects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapePredictorFit)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
