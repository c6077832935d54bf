// Records 300 frames of 720 x 1280 with 10 s of 48 kHz stereo sound into an MP4 file, as a session
// of the compositor does, and measures the whole rate and how long one commit holds the caller; and
// the colour conversion of one such frame alone.
#include "recording/mp4_output/mp4_file_recorder.h"
#include "recording/mp4_output/rgb_to_yuv420.h"
#include "support/fixtures.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <thread>
#include <vector>

namespace facereel {
namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 1280;
constexpr int kFps = 30;
constexpr int kFrames = 300;
constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;
constexpr int kSamplesPerFrame = kSampleRate / kFps;
constexpr int kDistinctPictures = 30;

using Clock = std::chrono::steady_clock;

// A face photo filling the portrait screen, drifting and zooming a little each frame so the encoder
// sees motion and detail like a composed session has.
const std::vector<cv::Mat>& Pictures() {
  static const std::vector<cv::Mat> pictures = [] {
    const cv::Mat photo = testing::LoadRgb(testing::FacePhoto("2008_001322.jpg"));
    std::vector<cv::Mat> out;
    for (int i = 0; i < kDistinctPictures; ++i) {
      const double scale =
          std::max(double(kWidth) / photo.cols, double(kHeight) / photo.rows) * (1.1 + 0.004 * i);
      cv::Mat warp = (cv::Mat_<double>(2, 3) << scale, 0, -3.0 * i, 0, scale, -2.0 * i);
      cv::Mat picture;
      cv::warpAffine(photo, picture, warp, cv::Size(kWidth, kHeight), cv::INTER_LINEAR, cv::BORDER_REFLECT);
      out.push_back(picture);
    }
    return out;
  }();
  return pictures;
}

const std::vector<float>& Sound() {
  static const std::vector<float> sound = [] {
    std::vector<float> samples(static_cast<size_t>(kFrames) * kSamplesPerFrame * kChannels);
    for (size_t i = 0; i < samples.size() / kChannels; ++i)
      for (int c = 0; c < kChannels; ++c)
        samples[i * kChannels + c] =
            static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * (440 + 220 * c) * i / kSampleRate));
    return samples;
  }();
  return sound;
}

struct SessionResult {
  double seconds = 0;        // first commit to the file's completion
  double longestCommit = 0;  // seconds the caller was held by one commit
};

// Commits the session; with pace > 0 each frame waits for its slot on a clock of that many frames
// per second, as a real-time session does, so the queue always has room.
SessionResult RecordSession(const std::filesystem::path& path, int pace) {
  std::vector<std::function<void()>> posted;
  MP4FileRecorder recorder(
      MP4Encoder(kWidth, kHeight, kFps, 5184000, 3, kSampleRate, kChannels), kWidth, kHeight, path.string(),
      [](std::string) {}, [&posted](std::function<void()> work) { posted.push_back(std::move(work)); });
  const auto& pictures = Pictures();
  const std::span<const float> sound = Sound();
  SessionResult result;
  const auto start = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    if (pace > 0)
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(int64_t{1'000'000'000} * i / pace));
    auto frame = recorder.AcquireFrame();
    std::memcpy(frame->pixels().data(), pictures[i % kDistinctPictures].data, frame->pixels().size());
    const int64_t stamp = int64_t{1'000'000'000} * i / kFps;
    const auto before = Clock::now();
    recorder.CommitFrame(std::move(frame), stamp);
    const auto between = Clock::now();
    recorder.CommitSamples(sound.subspan(static_cast<size_t>(i) * kSamplesPerFrame * kChannels,
                                         static_cast<size_t>(kSamplesPerFrame) * kChannels),
                           stamp);
    const auto after = Clock::now();
    result.longestCommit =
        std::max({result.longestCommit, std::chrono::duration<double>(between - before).count(),
                  std::chrono::duration<double>(after - between).count()});
  }
  recorder.Dispose();
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& work : posted) work();
  return result;
}

// As fast as the recorder takes the frames: the queue is full most of the time, so commits wait.
void BM_RecordSession(benchmark::State& state) {
  const auto path = testing::ScratchDir("bench_recorder") / "session.mp4";
  Pictures();
  double longest = 0, seconds = 0;
  for (auto _ : state) {
    const SessionResult result = RecordSession(path, 0);
    longest = std::max(longest, result.longestCommit);
    seconds += result.seconds;
  }
  state.counters["fps"] = static_cast<double>(kFrames) * static_cast<double>(state.iterations()) / seconds;
  state.counters["longest_commit_ms"] = longest * 1e3;
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_RecordSession)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Commits paced at twice the recording rate: what a real-time caller sees while the queue has room.
void BM_PacedCommits(benchmark::State& state) {
  const auto path = testing::ScratchDir("bench_recorder_paced") / "session.mp4";
  Pictures();
  double longest = 0;
  for (auto _ : state) longest = std::max(longest, RecordSession(path, 2 * kFps).longestCommit);
  state.counters["longest_commit_ms"] = longest * 1e3;
}
BENCHMARK(BM_PacedCommits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The colour conversion of one 720 x 1280 frame, the encoder thread's share of every frame: the face
// picture filling the screen, or fitted as a 4:3 template is (720 x 540 in the middle, black above
// and below). Its bands use OpenCV's threads (pin with taskset to see it on fewer cores); threads:1
// runs them on one.
void BM_RgbToYuv420(benchmark::State& state) {
  cv::Mat picture = Pictures()[0].clone();
  if (state.range(1)) {
    const int bar = (kHeight - kWidth * 3 / 4) / 2;
    picture.rowRange(0, bar).setTo(cv::Scalar::all(0));
    picture.rowRange(kHeight - bar, kHeight).setTo(cv::Scalar::all(0));
  }
  std::vector<uint8_t> y(static_cast<size_t>(kWidth) * kHeight), u(y.size() / 4), v(y.size() / 4);
  const int threads = cv::getNumThreads();
  if (state.range(0) > 0) cv::setNumThreads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    RgbToYuv420(picture.data, static_cast<int>(picture.step), kWidth, kHeight,
                {y.data(), kWidth, u.data(), kWidth / 2, v.data(), kWidth / 2});
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  cv::setNumThreads(threads);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RgbToYuv420)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"threads", "fitted"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
}  // namespace facereel

BENCHMARK_MAIN();
