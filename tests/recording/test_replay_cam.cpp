// The video-mode recording controller on a hosted compositor scene: arming a session, the API level
// it reads from the system text, starting and stopping the recorder and handing the file over.
#include "compositor/compositor_probe.h"
#include "recording/replay_cam.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/videoio.hpp>
#include <optional>

#include "engine/audio/audio_decoder.h"
#include "engine/core/errors.h"
#include "support/clips.h"
#include "support/fixtures.h"
#include "support/session_fixture.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::SessionFixture;
using testing::SessionFixtureOptions;
using ::testing::StartsWith;

bool Shown(const engine::SceneObjectHandle& object) {
  auto o = object.lock();
  return o && o->activeSelf();
}

void SetShown(const engine::SceneObjectHandle& object, bool shown) {
  if (auto o = object.lock()) o->SetActive(shown);
}

engine::AudioClipPtr ToneClip(const fs::path& dir) {
  engine::DecodedAudio tone = engine::DecodeAudioFile(testing::MakeToneWav(dir / "tone.wav", 3).string());
  return std::make_shared<engine::AudioClip>("tone", tone.sampleRate, tone.channels, std::move(tone.samples));
}

// A host that refuses every call, as one without the recorder's methods would.
class RefusingHost : public engine::HostObject {
 public:
  std::string Call(const std::string& className, const std::string& method,
                   const std::vector<std::string>&) override {
    throw engine::HostException("NoSuchMethodError: " + className + "." + method);
  }
};

struct LevelCase {
  const char* system;
  std::optional<int> level;  // none: the text has no level and the call throws
};

TEST(ReplayCam, GetSDKLevelParsesTheThreeCharactersAfterTheFirstDash) {
  const LevelCase cases[] = {
      {"Android OS 13 / API-33 (TQ3A.230901.001/10750268)", 33},
      {"Android OS 5.1.1 / API-22 (LMY48B/1)", 22},
      {"Android OS 12 / API-31 (SP1A-210812.016)", 31},  // a later dash does not count
      {"Android OS 10 / API- 29 (QKQ1)", 29},            // blanks around the number are allowed
      {"Windows 11  (10.0.22631) 64bit", std::nullopt},
      {"Linux 6.1.0-13-amd64", std::nullopt},  // "13-" is not a number
      {"Android OS / API-xyz", std::nullopt},
  };
  SessionFixture s(engine::RuntimePlatform::Android);
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.system);
    s.engine.application().operatingSystem = c.system;
    s.log.Clear();
    if (c.level) {
      EXPECT_EQ(s.replayCam().GetSDKLevel(), *c.level);
      EXPECT_THAT(s.log.texts(), ::testing::ElementsAre("MYTest_sdk" + std::to_string(*c.level)));
    } else {
      EXPECT_ANY_THROW(s.replayCam().GetSDKLevel());
      EXPECT_TRUE(s.log.texts().empty());
    }
  }
}

// save1 arms the request before it runs the replay step (whose audio load logs its first line at
// once), and marks the recorder as about to run only after it.
TEST(ReplayCam, Save1ArmsTheRequestThenRunsTheReplayStepThenMarksTheRecorder) {
  SessionFixture s(engine::RuntimePlatform::Android);
  auto& c = s.compositor();
  auto& cam = s.replayCam();
  c.audiopath = testing::MakeToneWav(testing::ScratchDir("replay_cam_save1") / "tone.wav", 1).string();
  SetShown(c.play, true);
  SetShown(c.saveloading, false);
  SetShown(c.loading, false);
  s.state().liveface = true;
  c.source->clip = ToneClip(testing::ScratchDir("replay_cam_save1_clip"));
  c.source->Play();

  struct Seen {
    bool startrec, startply, play, saveloading, loading, sourcePlaying, liveface;
  };
  std::optional<Seen> seen;
  struct Sink {
    int token;
    ~Sink() { engine::Log::RemoveSink(token); }
  } sink{engine::Log::AddSink([&](const engine::LogLine& line) {
    if (line.text.rfind("LoadSlideshowAudio     ", 0) == 0 && !seen)
      seen = Seen{cam.startrec,     cam.startply,          Shown(c.play),     Shown(c.saveloading),
                  Shown(c.loading), c.source->isPlaying(), s.state().liveface};
  })};
  s.log.Clear();
  cam.save1();

  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(seen->startrec);
  EXPECT_FALSE(seen->startply);
  EXPECT_FALSE(seen->play);
  EXPECT_TRUE(seen->saveloading);
  EXPECT_TRUE(seen->loading);
  EXPECT_FALSE(seen->sourcePlaying);
  EXPECT_FALSE(seen->liveface);
  EXPECT_TRUE(cam.startply);
  EXPECT_THAT(s.log.texts(), ::testing::ElementsAre("LoadSlideshowAudio     " + c.audiopath, "save"));
}

struct LiveCase {
  const char* name;
  bool live;
};

class RecordingRoad : public ::testing::TestWithParam<LiveCase> {};

// One recording at API level 23 and above: the recorder takes the screen's size at the start, the
// video restarts with it, and the stop finishes the file that the host is then handed. A live session
// keeps its video position and its indicators and logs "true loading" instead.
TEST_P(RecordingRoad, StartsAtTheScreenSizeStopsAndHandsTheFileOver) {
  const bool live = GetParam().live;
  const fs::path dir = testing::ScratchDir(std::string("replay_cam_road_") + GetParam().name);
  const fs::path out = dir / "out";
  fs::create_directories(out);
  SessionFixtureOptions options;
  options.outputDirectory = out.string();
  SessionFixture s(options);
  auto& c = s.compositor();
  auto& cam = s.replayCam();
  s.engine.screen().SetResolution(201, 321, true);
  testing::ClipOptions clipOptions;
  clipOptions.frames = 20;
  ASSERT_TRUE(
      CompositorProbe(c).capture()->open(testing::MakeFaceClip(dir / "clip.avi", clipOptions).string()));
  s.engine.RunFrames(4);  // the screen size applied, the video a few frames in
  const long long position = c.TemplatePosition();
  ASSERT_GT(position, 0);
  s.state().liveface = live;
  SetShown(c.play, true);
  SetShown(c.saveloading, true);
  SetShown(c.loading, false);
  cam.microphoneSource->clip = ToneClip(dir);
  cam.microphoneSource->Play();

  s.log.Clear();
  cam.StartRecording();
  EXPECT_THAT(s.log.texts(), ::testing::ElementsAre("MYTest_sdk33", "MYTest_in only start",
                                                    "replaycam width201: Height :321", "MYTest_in new start",
                                                    StartsWith("Path:  "), "Next Step"));
  ASSERT_NE(cam.videoRecordernew, nullptr);
  EXPECT_EQ(cam.videoRecordernew->width(), 200);
  EXPECT_EQ(cam.videoRecordernew->height(), 320);
  EXPECT_EQ(Shown(c.play), live);
  // A video session starts again from the first frame, composed at once for the first recorded screen.
  EXPECT_EQ(c.TemplatePosition(), live ? position : 1);

  s.engine.RunFrames(30);
  s.log.Clear();
  cam.startply = true;
  cam.StopRecording();
  std::vector<std::string> stopLines{"stop", "MYTest_sdk33"};
  if (live) stopLines.push_back("true loading");
  stopLines.push_back("stop recording, API level 23 and above");
  EXPECT_THAT(s.log.texts(), ElementsAreArray(stopLines));
  EXPECT_FALSE(cam.startply);
  EXPECT_EQ(cam.videoRecordernew, nullptr);
  EXPECT_EQ(cam.cameraInput, nullptr);
  EXPECT_EQ(cam.audioInput, nullptr);
  EXPECT_FALSE(cam.microphoneSource->isPlaying());
  EXPECT_EQ(Shown(c.saveloading), live);
  EXPECT_EQ(Shown(c.loading), !live);

  // The hand-over comes on the main thread once the file is complete.
  s.log.Clear();
  ASSERT_TRUE(s.StepUntil([&] { return s.host->playedVideo().has_value(); }, 300));
  const std::string path = *s.host->playedVideo();
  EXPECT_EQ(s.host->announcedPath(), path);
  std::vector<std::string> handOverLines{"Saved recording to: " + path};
  if (live) handOverLines.push_back("true loading");
  EXPECT_THAT(s.log.texts(), ElementsAreArray(handOverLines));
  EXPECT_EQ(Shown(c.saveloading), live);
  EXPECT_EQ(Shown(c.loading), !live);

  cv::VideoCapture video(path);
  ASSERT_TRUE(video.isOpened());
  EXPECT_EQ(video.get(cv::CAP_PROP_FRAME_WIDTH), 200);
  EXPECT_EQ(video.get(cv::CAP_PROP_FRAME_HEIGHT), 320);
  int frames = 0;
  for (cv::Mat image; video.read(image);) ++frames;
  EXPECT_NEAR(frames, 30, 2);
  const engine::DecodedAudio sound = engine::DecodeAudioFile(path);
  EXPECT_NEAR(sound.seconds(), 1.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(ReplayCam, RecordingRoad,
                         ::testing::Values(LiveCase{"Video", false}, LiveCase{"Live", true}),
                         [](const auto& test) { return std::string(test.param.name); });

struct FailedStartCase {
  const char* name;
  const char* system;
  bool hostRefuses;
  std::vector<std::string> lines;  // information lines, in order
  const char* error;               // the error line's text before the failure's own; none: no error
  bool throws;
};

// A start that cannot record makes no recorder, no inputs and no file: a failing host call inside the
// current interface's guard and the older interface (not offered) are logged as errors; a system text
// without an API level stops the start before either.
TEST(ReplayCam, AStartThatCannotRecordLeavesNoRecorder) {
  const FailedStartCase cases[] = {
      {"host refuses",
       "Android OS 13 / API-33",
       true,
       {"MYTest_sdk33", "MYTest_in only start", "replaycam width720: Height :1280", "MYTest_in new start"},
       "MYTest_while start recording : ",
       false},
      {"level 22",
       "Android OS 5.1 / API-22 (LMY47D)",
       false,
       {"MYTest_sdk22", "MYTest_in old start", "inStart ReCam"},
       "MYTest_ old while start recording : ",
       false},
      {"no level", "Windows 11 64bit", false, {}, nullptr, true},
  };
  for (const FailedStartCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = testing::ScratchDir("replay_cam_failed_start");
    SessionFixtureOptions options;
    options.outputDirectory = out.string();
    SessionFixture s(options);
    s.engine.Step();
    s.engine.application().operatingSystem = c.system;
    if (c.hostRefuses) s.engine.host().SetHost(std::make_shared<RefusingHost>());
    auto& cam = s.replayCam();
    s.log.Clear();
    if (c.throws) {
      EXPECT_ANY_THROW(cam.StartRecording());
    } else {
      EXPECT_NO_THROW(cam.StartRecording());
    }
    EXPECT_THAT(s.log.texts(engine::LogLevel::Info), ElementsAreArray(c.lines));
    const auto errors = s.log.texts(engine::LogLevel::Error);
    if (c.error) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_THAT(errors[0], StartsWith(c.error));
      EXPECT_GT(errors[0].size(), std::string(c.error).size());  // the failure's text follows
    } else {
      EXPECT_TRUE(errors.empty());
    }
    EXPECT_EQ(cam.videoRecordernew, nullptr);
    EXPECT_EQ(cam.cameraInput, nullptr);
    EXPECT_EQ(cam.audioInput, nullptr);
    EXPECT_TRUE(fs::is_empty(out));
  }
}

}  // namespace
}  // namespace facereel
