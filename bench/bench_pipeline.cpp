// Per-frame cost of the compositor's step on four template clips: 320 x 240 holding one or three
// faces, rendered on a 720 x 1280 screen, 1280 x 720 at 24 fps holding two faces and a phone's
// 1080 x 1920 at 30 fps holding three, each rendered on a screen of its own size (what render does by
// default). Each stage runs the classes the frame loop
// uses, on inputs prepared from the clip beforehand, in the loop's order: decode, detection, tracking,
// landmarks, the two point filters, mesh update, colour table, render; the last benchmark is one whole
// engine frame.
//
// Times are per frame with all of its faces, in milliseconds (microseconds for the stages that take
// less than a hundredth of a millisecond); "items" are faces, so items_per_second gives the rate per
// face. The first two arguments name the clip: its number of faces and its width.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "bridge/asset_resolver.h"
#include "color/face_mask_color_corrector.h"
#include "compositor/compositor_probe.h"
#include "detection/face_detection.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "mask/forehead.h"
#include "mask/tracked_mesh_overlay.h"
#include "support/clips.h"
#include "support/fixtures.h"
#include "support/session_fixture.h"
#include "tracking/image_bridge_utils.h"
#include "tracking/low_pass_points_filter.h"
#include "tracking/of_points_filter.h"
#include "tracking/rectangle_tracker.h"

namespace {

using namespace facereel;
namespace fs = std::filesystem;

// Five seconds of the small clips, so that the whole-frame benchmark seldom wraps round to the first
// frame; three seconds of the wide clip, whose decoded frames take 2.7 MB each.
constexpr int kClipFrames = 150;
constexpr int kWideClipFrames = 72;
constexpr int kWideWidth = 1280, kWideHeight = 720;
// Two seconds of the portrait clip: its decoded frames take 6.2 MB each.
constexpr int kPortraitClipFrames = 60;
constexpr int kPortraitWidth = 1080, kPortraitHeight = 1920;
// Frames before the tracker reports every face steadily; the stages are measured on the frames after.
constexpr int kWarmFrames = 8;

testing::ClipOptions ClipFor(int faces, int width) {
  testing::ClipOptions options;
  options.frames = kClipFrames;
  // Moving faces, so that the tracker and the optical flow have work to do.
  options.motion = testing::ClipMotion::Horizontal;
  if (width == kWideWidth) {
    options.width = kWideWidth;
    options.height = kWideHeight;
    options.fps = 24;
    options.frames = kWideClipFrames;
    options.photos = {"Tom_Cruise_avp_2014_4.jpg", "2009_004587.jpg"};
    options.faceHeight = 250;
  } else if (width == kPortraitWidth) {
    options.width = kPortraitWidth;
    options.height = kPortraitHeight;
    options.frames = kPortraitClipFrames;
    options.photos = {"Tom_Cruise_avp_2014_4.jpg", "2009_004587.jpg", "2008_002506.jpg"};
    // Each face has a third of the width.
    options.faceHeight = 250;
  } else if (faces == 3) {
    options.photos = {"Tom_Cruise_avp_2014_4.jpg", "2009_004587.jpg", "2008_002506.jpg"};
    // Each face has a third of the width: smaller faces stay inside their share.
    options.faceHeight = 80;
  }
  return options;
}

// The clip and what each stage takes in, computed once per face count by running the stages in order.
struct Clip {
  fs::path path;
  testing::ClipOptions options;
  std::vector<cv::Mat> frames;  // R, G, B, as the compositor holds them
  std::vector<std::vector<cv::Rect>> detected;
  std::vector<std::vector<TrackedRect>> tracked;
  std::vector<std::vector<PointList>> landmarks;  // per tracked face, as fitted (68 points)
  cv::CascadeClassifier cascade;

  // Frame i of an endless back-and-forth play of the steady frames, so that no stage sees a jump.
  int Frame(long long i) const {
    const long long n = static_cast<long long>(frames.size()) - kWarmFrames;
    const long long k = i % (2 * n - 2);
    return kWarmFrames + static_cast<int>(k < n ? k : 2 * n - 2 - k);
  }
};

const Clip& ClipWith(int faces, int width) {
  static std::map<std::pair<int, int>, std::unique_ptr<Clip>> clips;
  auto& slot = clips[{faces, width}];
  if (slot) return *slot;
  auto clip = std::make_unique<Clip>();
  clip->options = ClipFor(faces, width);
  clip->path = testing::MakeFaceClip(
      testing::ScratchDir("bench_pipeline_" + std::to_string(faces) + "_" + std::to_string(width)) /
          "clip.mp4",
      clip->options);
  cv::VideoCapture capture(clip->path.string());
  cv::Mat bgr;
  while (capture.read(bgr)) {
    clip->frames.emplace_back();
    cv::cvtColor(bgr, clip->frames.back(), cv::COLOR_BGR2RGB);
  }
  clip->cascade = LoadCascade(testing::CascadePath().string());
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  RectangleTracker tracker;
  cv::Mat gray;
  for (const cv::Mat& frame : clip->frames) {
    clip->detected.push_back(DetectFrameFaces(frame, false, clip->cascade, detector, gray));
    tracker.UpdateTrackedObjects(clip->detected.back());
    auto& report = clip->tracked.emplace_back();
    tracker.GetObjects(report, true);
    ImageBridgeUtils::SetImage(detector, frame);
    auto& points = clip->landmarks.emplace_back();
    for (const auto& f : report)
      points.push_back(detector.DetectLandmark({static_cast<float>(f.x), static_cast<float>(f.y),
                                                static_cast<float>(f.width), static_cast<float>(f.height)}));
  }
  slot = std::move(clip);
  return *slot;
}

// The stages are only comparable across face counts when the clip decodes whole and every measured
// frame tracks exactly the faces it shows; otherwise the benchmark is failed with the reason.
bool CheckClip(benchmark::State& state, const Clip& clip, int faces) {
  if (static_cast<int>(clip.frames.size()) != clip.options.frames) {
    state.SkipWithError("the clip did not decode fully");
    return false;
  }
  for (int f = kWarmFrames; f < clip.options.frames; ++f)
    if (static_cast<int>(clip.tracked[f].size()) != faces) {
      state.SkipWithError(("frame " + std::to_string(f) + " tracks " +
                           std::to_string(clip.tracked[f].size()) + " faces, expected " +
                           std::to_string(faces))
                              .c_str());
      return false;
    }
  return true;
}

void CountFaces(benchmark::State& state, int faces) {
  state.SetItemsProcessed(state.iterations() * faces);
  state.counters["faces"] = faces;
}

// The clip the benchmark's first two arguments name (faces, width).
const Clip& ClipOf(const benchmark::State& state) {
  return ClipWith(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

// Decoding one frame and turning it into R, G, B, as the compositor does before anything else.
void BM_Decode(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  const Clip& clip = ClipOf(state);
  cv::VideoCapture capture(clip.path.string());
  cv::Mat bgr, rgb;
  for (auto _ : state) {
    if (!capture.grab()) {
      state.PauseTiming();
      capture.open(clip.path.string());
      state.ResumeTiming();
      capture.grab();
    }
    capture.retrieve(bgr, 0);
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    benchmark::DoNotOptimize(rgb.data);
  }
  CountFaces(state, faces);
}

// Face rectangles of one frame, searched as the compositor searches a frame of any size (the cascade
// on a copy 320 pixels wide, HOG on one 640 wide); the third argument picks the detector (0: Haar
// cascade, the default; 1: HOG).
void BM_Detection(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  const bool hog = state.range(2) != 0;
  const Clip& clip = ClipOf(state);
  if (!CheckClip(state, clip, faces)) return;
  cv::CascadeClassifier cascade = clip.cascade;
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  cv::Mat gray;
  long long i = 0, found = 0;
  for (auto _ : state) {
    const auto rects = DetectFrameFaces(clip.frames[clip.Frame(i++)], hog, cascade, detector, gray);
    found += static_cast<long long>(rects.size());
  }
  CountFaces(state, faces);
  state.counters["found"] =
      benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}

void BM_Tracking(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  const Clip& clip = ClipOf(state);
  if (!CheckClip(state, clip, faces)) return;
  RectangleTracker tracker;
  std::vector<TrackedRect> report;
  long long i = 0;
  for (auto _ : state) {
    tracker.UpdateTrackedObjects(clip.detected[clip.Frame(i++)]);
    tracker.GetObjects(report, true);
    benchmark::DoNotOptimize(report.data());
  }
  CountFaces(state, faces);
}

// Shape-predictor fit in every tracked rectangle, with the forehead arc added as the mask mesh needs.
void BM_Landmarks(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  const Clip& clip = ClipOf(state);
  if (!CheckClip(state, clip, faces)) return;
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  long long i = 0;
  for (auto _ : state) {
    const int f = clip.Frame(i++);
    ImageBridgeUtils::SetImage(detector, clip.frames[f]);
    for (const auto& face : clip.tracked[f]) {
      PointList points =
          detector.DetectLandmark({static_cast<float>(face.x), static_cast<float>(face.y),
                                   static_cast<float>(face.width), static_cast<float>(face.height)});
      if (points.size() == 68) AddForeheadPoints(points);
      benchmark::DoNotOptimize(points.data());
    }
  }
  CountFaces(state, faces);
}

// One filter per face, fed that face's fitted points frame after frame, in place as the compositor does.
template <class Filter>
void BM_Filter(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  const Clip& clip = ClipOf(state);
  if (!CheckClip(state, clip, faces)) return;
  std::vector<std::unique_ptr<Filter>> filters;
  for (int j = 0; j < faces; ++j) filters.push_back(std::make_unique<Filter>(68));
  std::vector<cv::Mat> frames = clip.frames;  // the filters take the frame as writable (debug marks)
  PointList points;
  long long i = 0;
  for (auto _ : state) {
    const int f = clip.Frame(i++);
    for (int j = 0; j < faces; ++j) {
      points = clip.landmarks[f][j];
      filters[j]->Process(frames[f], &points, &points);
      benchmark::DoNotOptimize(points.data());
    }
  }
  CountFaces(state, faces);
}

void BM_LowPassFilter(benchmark::State& state) {
  BM_Filter<LowPassPointsFilter>(state);
}
void BM_OpticalFlowFilter(benchmark::State& state) {
  BM_Filter<OFPointsFilter>(state);
}

// The colour table of every face: the demo photo's face colours mapped onto the frame's faces.
void BM_ColorTable(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  const Clip& clip = ClipOf(state);
  if (!CheckClip(state, clip, faces)) return;
  const fs::path photo = testing::AssetDir() / "demo" / "photo.jpg";
  if (!fs::exists(photo)) {
    state.SkipWithError("no demo photo: run scripts/setup");
    return;
  }
  cv::Mat mask;
  cv::cvtColor(testing::LoadRgb(photo), mask, cv::COLOR_RGB2RGBA);  // the mask image is RGBA
  cv::CascadeClassifier cascade = clip.cascade;
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  const PointList maskPoints =
      DetectFaceLandmarkPoints(mask, DetectFace(mask, false, cascade, detector), detector);
  if (maskPoints.size() != 68) {
    state.SkipWithError("no face in the demo photo");
    return;
  }
  FaceMaskColorCorrector corrector;
  long long i = 0;
  for (auto _ : state) {
    const int f = clip.Frame(i++);
    for (int j = 0; j < faces; ++j)
      benchmark::DoNotOptimize(corrector.UpdateLUTTex(clip.tracked[f][j].id, mask, clip.frames[f], maskPoints,
                                                      clip.landmarks[f][j]));
  }
  CountFaces(state, faces);
}

// A compositor session on the clip (desktop: it starts on the template video by itself), run until
// every face has its mask mesh.
struct Session {
  explicit Session(const Clip& clip, bool colorCorrection = false)
      : override_(clip.path), fixture(Options(colorCorrection)) {
    if (clip.options.width != testing::kClipWidth) ShowOnAScreenOfItsOwnSize(clip);
    fixture.engine.RunFrames(kWarmFrames);
  }

  // As render does for a landscape template: the screen takes the frame's size, and the frame fills it.
  void ShowOnAScreenOfItsOwnSize(const Clip& clip) {
    fixture.engine.screen().SetResolution(clip.options.width, clip.options.height);
    fixture.engine.world().FindWithTag("MainCamera")->GetComponent<engine::Camera>()->orthographicSize =
        static_cast<float>(clip.options.height) / 2;
  }
  int screenWidth() { return fixture.engine.screen().width(); }
  int screenHeight() { return fixture.engine.screen().height(); }

  static testing::SessionFixtureOptions Options(bool colorCorrection) {
    testing::SessionFixtureOptions options;
    options.platform = engine::RuntimePlatform::Desktop;
    options.settings["VideoCaptureVizorel"]["enableColorCorrection"] = colorCorrection;
    return options;
  }

  VideoCaptureVizorel& compositor() const { return fixture.compositor(); }
  std::vector<TrackedRect> Faces() const {
    std::vector<TrackedRect> faces;
    CompositorProbe(compositor()).rectangleTracker()->GetObjects(faces, true);
    return faces;
  }
  bool AllMasked(benchmark::State& state, int faces) const {
    const auto tracked = Faces();
    auto* overlay = CompositorProbe(compositor()).meshOverlay();
    const bool ok =
        static_cast<int>(tracked.size()) == faces && overlay &&
        std::all_of(tracked.begin(), tracked.end(), [&](auto& t) { return overlay->GetObjectById(t.id); });
    if (!ok) state.SkipWithError("the session does not show a mask on every face");
    return ok;
  }

  // The template video is looked up as "3.mp4"; the override lives as long as the session.
  struct TemplateOverride {
    explicit TemplateOverride(const fs::path& path) { assets.Set("3.mp4", path.string()); }
    AssetOverrides assets;
  } override_;
  testing::SessionFixture fixture;
};

// Laying the mask mesh over every face: vertices from the fitted points, UVs from the mask's points.
void BM_MeshUpdate(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  const Clip& clip = ClipOf(state);
  if (!CheckClip(state, clip, faces)) return;
  Session session(clip);
  if (!session.AllMasked(state, faces)) return;
  VideoCaptureVizorel& c = session.compositor();
  const CompositorProbe probe(c);
  auto& overlay = *probe.meshOverlay();
  const auto tracked = session.Faces();
  const float w = static_cast<float>(probe.faceMaskTexture()->width()),
              h = static_cast<float>(probe.faceMaskTexture()->height());
  // The frame's points with the forehead arc, as the mesh has vertices for it.
  std::vector<std::vector<PointList>> points(clip.landmarks.size());
  for (size_t f = 0; f < points.size(); ++f)
    for (PointList p : clip.landmarks[f]) {
      if (c.extendForehead && p.size() == 68) AddForeheadPoints(p);
      points[f].push_back(std::move(p));
    }
  long long i = 0;
  for (auto _ : state) {
    const int f = clip.Frame(i++);
    for (int j = 0; j < faces; ++j)
      c.MaskFace(overlay, tracked[j], points[f][j], *probe.faceLandmarkPointsInMask(), w, h);
  }
  CountFaces(state, faces);
}

// The software renderer drawing the session's scene (frame quad and masks) on the session's screen.
void BM_Render(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  const Clip& clip = ClipOf(state);
  if (!CheckClip(state, clip, faces)) return;
  Session session(clip);
  if (!session.AllMasked(state, faces)) return;
  engine::World& world = session.fixture.engine.world();
  const auto* camera = world.FindWithTag("MainCamera")->GetComponent<engine::Camera>();
  engine::Renderer renderer;
  cv::Mat image;
  for (auto _ : state) {
    renderer.Render(world, *camera, session.screenWidth(), session.screenHeight(), image);
    benchmark::DoNotOptimize(image.data);
    benchmark::ClobberMemory();
  }
  CountFaces(state, faces);
}

// One whole engine frame of the session (compositor step, render, GUI and audio passes), without
// recording. The third argument turns colour correction on (the demo's mode 0 has it off).
void BM_EngineStep(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  const Clip& clip = ClipOf(state);
  if (!CheckClip(state, clip, faces)) return;
  Session session(clip, state.range(2) != 0);
  if (!session.AllMasked(state, faces)) return;
  TemplateReader& capture = *CompositorProbe(session.compositor()).capture();
  for (auto _ : state) {
    if (capture.get(cv::CAP_PROP_POS_FRAMES) >= capture.get(cv::CAP_PROP_FRAME_COUNT)) {
      state.PauseTiming();
      capture.set(cv::CAP_PROP_POS_FRAMES, 0);
      state.ResumeTiming();
    }
    session.fixture.engine.Step();
  }
  CountFaces(state, faces);
}

// The four clips, as (faces, width).
constexpr std::pair<int, int> kClips[] = {{1, 320}, {3, 320}, {2, kWideWidth}, {3, kPortraitWidth}};

// Every clip, with each value of a third argument named `option` when one is given.
void EachClip(benchmark::internal::Benchmark* b, benchmark::TimeUnit unit, const char* option = nullptr) {
  b->ArgNames(option ? std::vector<std::string>{"faces", "width", option}
                     : std::vector<std::string>{"faces", "width"});
  for (const auto& [faces, width] : kClips) {
    if (!option)
      b->Args({faces, width});
    else
      for (int value : {0, 1}) b->Args({faces, width, value});
  }
  b->Unit(unit);
}
void FaceCounts(benchmark::internal::Benchmark* b) {
  EachClip(b, benchmark::kMillisecond);
}
void FaceCountsFast(benchmark::internal::Benchmark* b) {
  EachClip(b, benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_Decode)->Apply(FaceCounts);
BENCHMARK(BM_Detection)->Apply([](auto* b) { EachClip(b, benchmark::kMillisecond, "hog"); });
BENCHMARK(BM_Tracking)->Apply(FaceCountsFast);
BENCHMARK(BM_Landmarks)->Apply(FaceCounts);
BENCHMARK(BM_LowPassFilter)->Apply(FaceCountsFast);
BENCHMARK(BM_OpticalFlowFilter)->Apply(FaceCounts);
BENCHMARK(BM_MeshUpdate)->Apply(FaceCountsFast);
BENCHMARK(BM_ColorTable)->Apply(FaceCounts);
BENCHMARK(BM_Render)->Apply(FaceCounts);
BENCHMARK(BM_EngineStep)->Apply([](auto* b) { EachClip(b, benchmark::kMillisecond, "color"); });
BENCHMARK_MAIN();
