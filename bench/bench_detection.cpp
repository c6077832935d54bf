// Cost of the per-frame detection steps on a 320 x 240 frame holding one face about 100 px tall:
// Haar, HOG, BlazeFace on the whole frame, on one corner square and as a second opinion on a box, and
// the landmark fit.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "detection/blaze_face_detector.h"
#include "detection/face_detection.h"
#include "detection/face_region_search.h"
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
  BlazeFaceDetector blazeFace{testing::BlazeFacePath().string()};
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

// The search between whole ones: round the face the whole search found.
void BM_HaarDetectFacesAround(benchmark::State& state) {
  Setup& s = Shared();
  const std::vector<cv::Rect> faces = DetectFaceRects(s.frame, false, s.cascade, s.detector, s.gray);
  for (auto _ : state) benchmark::DoNotOptimize(DetectHaarFacesAround(s.frame, faces, s.cascade, s.gray));
  if (faces.size() != 1 || DetectHaarFacesAround(s.frame, faces, s.cascade, s.gray).size() != 1)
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

void BM_BlazeFaceDetect(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(s.blazeFace.Detect(s.frame));
  if (s.blazeFace.Detect(s.frame).size() != 1) state.SkipWithError("no face");
}

// One corner square of the small-face search (BlazeFaceDetector::DetectTile), on the frame scaled to
// range(0) pixels wide (320: the demo's template, 1280: a 720p one, whose square of 768 pixels is
// scaled down to the model's 128 first). CPU time of all threads, with OpenCV's pool at one thread as
// the thread budget sets it.
void BM_BlazeFaceCornerSquare(benchmark::State& state) {
  Setup& s = Shared();
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  cv::Mat frame;
  const int width = static_cast<int>(state.range(0));
  cv::resize(s.frame, frame, cv::Size(width, width * s.frame.rows / s.frame.cols), 0, 0, cv::INTER_LINEAR);
  int tile = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(s.blazeFace.DetectTile(frame, tile++ % BlazeFaceDetector::kTiles));
  cv::setNumThreads(threads);
}

// The second opinion on a candidate box: on the face's own box, and on a box of the same size over
// plain background (the frame's corner). Reports both scores.
void BM_BlazeFaceScore(benchmark::State& state) {
  Setup& s = Shared();
  const std::vector<cv::Rect> faces = DetectFaceRects(s.frame, false, s.cascade, s.detector, s.gray);
  if (faces.size() != 1) {
    state.SkipWithError("no face");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(s.blazeFace.FaceScore(s.frame, faces[0]));
  state.counters["face"] = s.blazeFace.FaceScore(s.frame, faces[0]);
  state.counters["corner"] = s.blazeFace.FaceScore(s.frame, cv::Rect(0, 0, faces[0].width, faces[0].height));
}

// The smallest face each detector finds on a 320 x 240 frame: the face of the clip fixtures scaled from
// 100 px tall down in 5 px steps; reports the height of the last one found before the first miss.
void BM_SmallestFaceFound(benchmark::State& state) {
  Setup& s = Shared();
  const int detector = static_cast<int>(state.range(0));  // 0 Haar, 1 HOG, 2 BlazeFace
  int smallest = 0;
  for (auto _ : state) {
    smallest = 0;
    for (int height = 100; height >= 10; height -= 5) {
      testing::ClipOptions options;
      options.faceHeight = height;
      const cv::Mat frame = testing::MakeFaceFrame(options, 0);
      const size_t found = detector == 2
                               ? s.blazeFace.Detect(frame).size()
                               : DetectFrameFaces(frame, detector == 1, s.cascade, s.detector, s.gray).size();
      if (found != 1) break;
      smallest = height;
    }
  }
  state.SetLabel(detector == 0 ? "haar" : detector == 1 ? "hog" : "blazeface");
  state.counters["smallest"] = smallest;
}

}  // namespace

BENCHMARK(BM_SmallestFaceFound)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlazeFaceDetect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlazeFaceScore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlazeFaceCornerSquare)
    ->Arg(320)
    ->Arg(1280)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HaarDetectFaceRects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HaarDetectFacesAround)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HogDetectFaceRects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapePredictorFit)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
