// Cost of the per-frame upload of one 320 x 240 video frame (CV_8UC3) into the RGB24 frame texture,
// and of the once-per-mask copy of a 512 x 512 RGBA texture into a matrix. Reports heap allocations
// per upload, which must stay at zero.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "bridge/mat_texture.h"
#include "counting_allocator.h"

static void BM_FrameUpload(benchmark::State& state) {
  cv::Mat frame(240, 320, CV_8UC3);
  cv::randu(frame, 0, 256);
  facereel::engine::Texture texture(320, 240, facereel::engine::TextureFormat::RGB24);
  const long before = facereel::bench::AllocationCount();
  for (auto _ : state) {
    facereel::MatToTexture(frame, texture);
    benchmark::DoNotOptimize(texture.rawData().data());
  }
  state.counters["allocs_per_upload"] = static_cast<double>(facereel::bench::AllocationCount() - before) /
                                        static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.total() * frame.elemSize()));
}
BENCHMARK(BM_FrameUpload);

static void BM_MaskTextureToMat(benchmark::State& state) {
  facereel::engine::Texture texture(512, 512, facereel::engine::TextureFormat::RGBA32);
  cv::Mat mat(512, 512, CV_8UC4);
  for (auto _ : state) {
    facereel::TextureToMat(texture, mat);
    benchmark::DoNotOptimize(mat.data);
  }
}
BENCHMARK(BM_MaskTextureToMat);

BENCHMARK_MAIN();
