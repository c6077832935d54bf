// Cost of finding the face in the user's photo, once per session: the demo photo (565 x 800, one large
// face) and a 1000 x 500 group photo of seven faces between 6 % and 15 % of its width.
//
// BM_PhotoSearch is what a session does: `wanted` faces asked for (1: the largest, as by default; 3: as
// --photo-face 3). The cascade looks down to 15 % of the width first and goes down to 5 % only when that
// finds fewer faces than wanted, so the demo's default costs what it did before faces were searched for
// down to 5 %. BM_HaarOneSearch is a single cascade search down to `share` percent of the width, to
// compare with: the search down to 5 % costs several times the one down to 15 %.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "detection/face_detection.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace {
using namespace facereel;

struct Photos {
  cv::Mat demo, group;
  cv::CascadeClassifier cascade = LoadCascade(testing::CascadePath().string());
  LandmarkDetector detector{testing::ShapePredictorPath().string()};

  Photos() {
    // The mask image is RGBA, as the compositor holds it.
    cv::cvtColor(testing::LoadRgb(testing::AssetDir() / "demo" / "photo.jpg"), demo, cv::COLOR_RGB2RGBA);
    cv::cvtColor(testing::MakeGroupPhoto(testing::SevenFaceGroupPhoto()), group, cv::COLOR_RGB2RGBA);
  }
  const cv::Mat& Photo(int64_t which) const { return which == 0 ? demo : group; }
};

Photos& Shared() {
  static Photos photos;
  return photos;
}

// Arguments: photo (0: demo, 1: group), wanted, hog (0: the cascade, 1: dlib's HOG detector).
void BM_PhotoSearch(benchmark::State& state) {
  Photos& p = Shared();
  const cv::Mat& photo = p.Photo(state.range(0));
  const auto wanted = static_cast<size_t>(state.range(1));
  const bool hog = state.range(2) != 0;
  PhotoFaces found;
  for (auto _ : state) found = DetectPhotoFaces(photo, wanted, hog, p.cascade, p.detector);
  state.counters["found"] = static_cast<double>(found.faces.size());
  state.counters["smallest"] = found.smallestFaceSearched;
}

// Arguments: photo, share of the width in percent.
void BM_HaarOneSearch(benchmark::State& state) {
  Photos& p = Shared();
  cv::Mat gray, equalized;
  cv::cvtColor(p.Photo(state.range(0)), gray, cv::COLOR_RGBA2GRAY);
  const double share = static_cast<double>(state.range(1)) / 100;
  size_t found = 0;
  for (auto _ : state) found = DetectHaarFaces(gray, p.cascade, equalized, share).size();
  state.counters["found"] = static_cast<double>(found);
}

}  // namespace

BENCHMARK(BM_PhotoSearch)
    ->ArgNames({"photo", "wanted", "hog"})
    ->ArgsProduct({{0, 1}, {1, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HaarOneSearch)
    ->ArgNames({"photo", "share"})
    ->ArgsProduct({{0, 1}, {5, 15}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
