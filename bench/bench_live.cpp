// One frame of the live scene on the fixed-step clock, as `facereel live` runs it: a 320 x 240 clip
// with one face played as the camera, the photo's face laid over it on a 720 x 1280 screen; with the
// recorder idle, and while it records the screen at 1080 x 1920 with the microphone's sound; the
// camera's frames searched on the look-ahead's worker (the default) or on the frame loop's thread.
// items_per_second is the frame rate the scene holds headless.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/headless_host.h"
#include "bridge/asset_resolver.h"
#include "compositor/compositor_scene.h"
#include "engine/scene/engine.h"
#include "recording/record_button.h"
#include "recording/replay_cam_video.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace {

using namespace facereel;

void BM_LiveFrame(benchmark::State& state) {
  const bool recording = state.range(0) != 0, lookAhead = state.range(1) != 0;
  const auto dir = testing::ScratchDir("bench_live");
  testing::ClipOptions clip;
  clip.frames = 60;
  clip.motion = testing::ClipMotion::Horizontal;
  const auto camera = testing::MakeFaceClip(dir / "camera.mp4", clip);
  AssetOverrides assets;
  assets.Set("mask.jpg", testing::FacePhoto("2009_004587.jpg").string());
  engine::EngineOptions options;
  options.application.platform = engine::RuntimePlatform::Android;
  options.application.persistentDataPath = dir;
  options.settings["VideoCaptureVizorel"]["prefetchFrames"] = lookAhead;
  auto host = std::make_shared<HeadlessHost>(engine::Application{}.identifier, std::vector<HostMessage>{},
                                             dir.string(), "bench");
  engine::Engine engine(options);
  engine.host().SetHost(host);
  engine.SetWebCam(engine::OpenWebCamFile(camera.string()));
  engine.microphone().SetBackingFile(testing::MakeToneWav(dir / "mic.wav", 12).string());
  RegisterScenes(engine);
  engine.sceneManager().LoadScene(kLiveScene);
  engine.RunFrames(30);
  if (recording) engine.world().Find("RecordButton")->GetComponent<RecordButton>()->startRecord();
  long long frames = 0;
  for (auto _ : state) {
    engine.Step();
    // 300 frames stay well inside the 15 s limit.
    if (recording && !ReplayCamVideo::_instace->recording()) state.SkipWithError("the recording ended");
    ++frames;
  }
  state.SetItemsProcessed(frames);
}

BENCHMARK(BM_LiveFrame)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->ArgNames({"recording", "lookAhead"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
