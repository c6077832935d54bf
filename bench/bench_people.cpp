// How often a person keeps their number: clips with cuts and two or more people (dlib's photos) who
// leave, come back and change places, run through the compositor on the desktop path. Each person
// shown is matched to the face of the clip under its box; a person is right when their number is the
// one they got where they first appeared. Counters: returns (appearances of someone already
// numbered, on a new track; the clips change the faces' size, place and light between shots), returnsRight,
// newcomers (first appearances), newcomersRight (given a new number), and the person-frames numbered right of
// those numbered.
//
//   build/release/bench/bench_people
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <set>

#include "app/look.h"
#include "app/session_runner.h"
#include "bridge/asset_resolver.h"
#include "bridge/landmark_detector.h"
#include "compositor/face_look.h"
#include "compositor/video_capture_vizorel.h"
#include "engine/scene/engine.h"
#include "support/clips.h"
#include "support/fixtures.h"
#include "support/people_clip.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;
using testing::PeopleClip;
using testing::PeopleShot;
using testing::PersonPath;

constexpr const char *kWoman = "2008_001009.jpg", *kMan = "2009_004587.jpg",
                     *kTom = "Tom_Cruise_avp_2014_4.jpg", *kFourth = "2008_001322.jpg";

std::optional<PersonPath> At(float x0, float y0, float x1, float y1) {
  return PersonPath{{x0, y0}, {x1, y1}};
}

struct NamedClip {
  std::string name;
  PeopleClip clip;
};

std::vector<NamedClip> Clips() {
  std::vector<NamedClip> clips;
  clips.push_back({"crossing", testing::CrossingPeopleClip()});
  PeopleClip three{{kWoman, kMan, kTom}};
  three.width = 480, three.height = 270;
  three.shots = {{30, 120, {At(80, 135, 100, 135), At(240, 135, 240, 135), At(400, 135, 380, 135)}, 80},
                 {30, 60, {At(400, 120, 390, 120), At(80, 140, 90, 140), At(240, 130, 240, 130)}, 96, 0.7},
                 {30, 170, {std::nullopt, At(380, 135, 370, 135), At(100, 135, 110, 135)}, 70, 1.25},
                 {30, 100, {At(240, 100, 250, 110), At(90, 160, 80, 160), At(400, 160, 400, 150)}, 64}};
  clips.push_back({"three-shuffled", three});
  PeopleClip four{{kWoman, kMan, kTom, kFourth}};
  four.width = 480, four.height = 270;
  four.shots = {
      {30, 120, {At(120, 135, 130, 135), At(360, 135, 350, 135), std::nullopt, std::nullopt}, 90},
      {30, 80, {std::nullopt, std::nullopt, At(120, 135, 130, 135), At(360, 135, 350, 135)}, 90, 0.75},
      {30, 150, {At(360, 135, 350, 135), std::nullopt, std::nullopt, At(120, 135, 130, 135)}, 80},
      {30, 110, {std::nullopt, At(120, 135, 130, 135), At(360, 135, 350, 135), std::nullopt}, 100, 1.2},
      {30,
       90,
       {At(80, 135, 80, 135), At(200, 135, 200, 135), At(300, 135, 300, 135), At(410, 135, 410, 135)},
       64}};
  clips.push_back({"four-in-pairs", four});
  PeopleClip walk{{kMan, kTom}};
  // Both leave over the edges and walk back in, without a cut.
  walk.shots = {{30, 120, {At(80, 120, -80, 120), At(240, 120, 400, 120)}, 64},
                {30, 120, {At(-80, 120, 100, 120), At(400, 120, 230, 120)}, 64}};
  clips.push_back({"walk-out-and-back", walk});
  return clips;
}

// Which face of the clip lies under the box: the one whose box holds the box's centre.
int TruePerson(const std::vector<cv::Rect>& faces, const cv::Rect& box) {
  const cv::Point centre(box.x + box.width / 2, box.y + box.height / 2);
  for (size_t p = 0; p < faces.size(); ++p)
    if (faces[p].contains(centre)) return static_cast<int>(p);
  return -1;
}

void RunPeople(benchmark::State& state, const NamedClip& named) {
  const fs::path dir = testing::ScratchDir("bench_people_" + named.name);
  const fs::path clipPath = testing::WritePeopleClip(dir / "clip.avi", named.clip);
  long long returns = 0, returnsRight = 0, newcomers = 0, newcomersRight = 0, frames = 0, framesRight = 0;
  for (auto _ : state) {
    AssetOverrides assets;
    assets.Set("3.mp4", clipPath.string());
    SessionOptions options;
    options.platform = engine::RuntimePlatform::Desktop;
    options.faceRequired = false;
    options.maxFrames = named.clip.frames();
    options.resourcesPath = fs::path(GetFilePath("22.png")).parent_path();
    ApplyLook(kDefaultLook, options.settings);
    std::map<int, int> numberOf;   // true person -> the number first given
    std::map<int, int> trackSeen;  // track id -> the true person when its number was checked
    options.onFrame = [&](engine::Engine&, long long frame) {
      const VideoCaptureVizorel* c = VideoCaptureVizorel::_instace;
      if (!c) return true;
      std::vector<cv::Rect> faces;
      testing::MakePeopleFrame(named.clip, static_cast<int>(frame), &faces);
      for (const Person& person : c->people().people()) {
        const std::optional<int> track = c->people().TrackOf(person.number);
        if (!track || person.lastFrame != frame) continue;
        const int truth = TruePerson(faces, person.lastBox);
        if (truth < 0) continue;
        ++frames;
        const auto first = numberOf.find(truth);
        framesRight += first == numberOf.end() || first->second == person.number;
        if (trackSeen.contains(*track)) continue;
        // A track's first frame with a number: a newcomer or someone coming back.
        trackSeen[*track] = truth;
        if (first == numberOf.end()) {
          ++newcomers;
          bool fresh = true;
          for (const auto& [other, number] : numberOf) fresh = fresh && number != person.number;
          newcomersRight += fresh;
          numberOf[truth] = person.number;
        } else {
          ++returns;
          returnsRight += first->second == person.number;
        }
      }
      return true;
    };
    const SessionResult result = RunSession(options);
    if (!result.ok) state.SkipWithError(result.error.c_str());
  }
  state.counters["returns"] = static_cast<double>(returns);
  state.counters["returnsRight"] = static_cast<double>(returnsRight);
  state.counters["newcomers"] = static_cast<double>(newcomers);
  state.counters["newcomersRight"] = static_cast<double>(newcomersRight);
  state.counters["framesRight%"] =
      frames ? 100.0 * static_cast<double>(framesRight) / static_cast<double>(frames) : 0;
}

// One face's look (FaceLook) on a 320 x 240 frame with a face 90 pixels tall, and the distance of two.
void BM_DescribeFace(benchmark::State& state) {
  testing::GroupPhotoOptions one;
  one.photos = {kMan};
  one.faceHeights = {90};
  one.columns = 1;
  one.width = 320, one.height = 240;
  const cv::Mat rgb = testing::MakeGroupPhoto(one);
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  detector.SetImage(rgb.data, rgb.cols, rgb.rows, 3);
  const std::vector<engine::Rect> found = detector.Detect();
  if (found.empty()) return state.SkipWithError("no face in the frame");
  const std::vector<engine::Vector2> points = detector.DetectLandmark(found.front());
  FaceLookScratch scratch;
  for (auto _ : state) benchmark::DoNotOptimize(DescribeFace(rgb, points, scratch));
}

void BM_LookDistance(benchmark::State& state) {
  FaceLook a, b;
  a.valid = b.valid = true;
  for (auto _ : state) benchmark::DoNotOptimize(LookDistance(a, b));
}

}  // namespace
}  // namespace facereel

int main(int argc, char** argv) {
  static const std::vector<facereel::NamedClip> clips = facereel::Clips();
  for (const facereel::NamedClip& clip : clips)
    benchmark::RegisterBenchmark(("people/" + clip.name).c_str(),
                                 [&clip](benchmark::State& state) { facereel::RunPeople(state, clip); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_DescribeFace", facereel::BM_DescribeFace)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_LookDistance", facereel::BM_LookDistance)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
