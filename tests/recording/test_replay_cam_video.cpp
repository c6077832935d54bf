// The live-mode recording controller and its record button on the live scene: the press that starts
// the recorder, the countdown and its 15-second limit, the spent button, an early second press, a
// second press within the countdown's delay, the microphone (or none) and the portrait size.
#include "recording/replay_cam_video.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/videoio.hpp>

#include "app/headless_host.h"
#include "compositor/compositor_scene.h"
#include "compositor/video_capture_vizorel.h"
#include "engine/audio/audio_decoder.h"
#include "engine/core/log.h"
#include "engine/scene/engine.h"
#include "recording/record_button.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// The live scene on a fresh hosted engine without a camera (the pipeline has nothing to do, the
// recorder still records the screen).
class LiveScene {
 public:
  // The listener and the camera are in place before LoadScene, so what the scene reports while
  // starting, such as MaskReady, already lands in events. The button's own listeners can only be
  // added after the load and one Step, because the button is looked up in the loaded scene.
  explicit LiveScene(const std::string& name, bool microphone = false,
                     std::unique_ptr<engine::WebCam> camera = nullptr)
      : dir(testing::ScratchDir(name)),
        host(std::make_shared<HeadlessHost>(engine::Application{}.identifier, std::vector<HostMessage>{},
                                            dir.string(), "live")),
        engine(Options(dir)) {
    engine.host().SetHost(host);
    engine.events().Listen([this](const engine::SessionEvent& e) { events.push_back(e.kind); });
    engine.SetWebCam(std::move(camera));
    // The tone lasts 12 seconds, less than a full recording of 15.2 seconds, whose sound must
    // still cover its whole length.
    if (microphone) engine.microphone().SetBackingFile(testing::MakeToneWav(dir / "mic.wav", 12).string());
    RegisterScenes(engine);
    engine.sceneManager().LoadScene(kLiveScene);
    engine.Step();
    button().onTouchDown.AddListener([this] { touchDown.push_back(engine.clock().time()); });
    button().onTouchUp.AddListener([this] { touchUp.push_back(engine.clock().time()); });
  }

  // Looks the button up on each call and dereferences the result unchecked, so it may be used only
  // while the live scene is loaded. A test that loads another scene must not call it afterwards.
  RecordButton& button() { return *engine.world().Find("RecordButton")->GetComponent<RecordButton>(); }
  ReplayCamVideo& controller() { return *ReplayCamVideo::_instace; }
  // Returns the drawn share of the named image, where 0 is empty and 1 is full.
  float fill(const char* image) {
    return engine.world().Find(image)->GetComponent<engine::Image>()->fillAmount;
  }
  // Turns seconds into whole frames at 30 per second. Adding 0.5 rounds to the nearest frame, so a
  // product that falls a hair short of 231 for 7.7 seconds still runs 231 frames.
  void StepSeconds(double seconds) { engine.RunFrames(static_cast<long long>(seconds * 30 + 0.5)); }
  // Gives the hand-over at most 300 frames, which is 10 seconds of engine time. That covers the
  // 7.5 seconds left in the longest recording when its test gets here.
  bool StepUntilHandOver() {
    return engine.RunUntil([&] { return host->playedVideo().has_value(); }, 300);
  }

  // Must stay the first member: the initialisers of host and engine both read it, and members are
  // initialised in the order of their declaration.
  fs::path dir;
  engine::LogCapture log;
  // Before the engine: its teardown may still report.
  std::vector<double> touchDown, touchUp;
  std::vector<engine::SessionEventKind> events;
  // The test keeps its own share of the host in order to read the path of the played video after
  // the engine has handed it over.
  std::shared_ptr<HeadlessHost> host;
  engine::Engine engine;

 private:
  // Static because it runs in the constructor's initialiser list, before the engine exists. The
  // data path is the same scratch folder that the host is given.
  static engine::EngineOptions Options(const fs::path& dir) {
    engine::EngineOptions e;
    e.application.platform = engine::RuntimePlatform::Android;
    e.application.persistentDataPath = dir;
    return e;
  }
};

struct Recorded {
  int width = 0, height = 0, frames = 0;
  double soundSeconds = 0, loudest = 0;
};

// Reads the finished file back, so the tests judge what was really written and not what the
// recorder reports about itself. The sound is decoded to one channel at 48000 Hz, whatever rate it
// was recorded at.
Recorded Inspect(const std::string& path) {
  Recorded r;
  cv::VideoCapture video(path);
  r.width = static_cast<int>(video.get(cv::CAP_PROP_FRAME_WIDTH));
  r.height = static_cast<int>(video.get(cv::CAP_PROP_FRAME_HEIGHT));
  // Frames are counted by stepping through the stream, not taken from the header. A file that
  // can't be opened fails the first grab and counts 0 frames.
  for (cv::Mat image; video.grab();) ++r.frames;
  const engine::DecodedAudio sound = engine::DecodeAudioFile(path, 48000, 1);
  r.soundSeconds = sound.seconds();
  // Takes the absolute value, so a negative peak counts as much as a positive one.
  for (float s : sound.samples) r.loudest = std::max(r.loudest, static_cast<double>(std::abs(s)));
  return r;
}

TEST(RecordButton, AFirstPressRecordsAtOnceUntilFifteenSecondsOfCountdownThenTheButtonIsSpent) {
  LiveScene s("live_first_press", true);
  // Whatever the screen, the recording is portrait 1080 x 1920.
  s.engine.screen().SetResolution(480, 270, true);
  s.engine.Step();
  EXPECT_EQ(s.fill("button"), 1);
  EXPECT_EQ(s.fill("countdown"), 0);
  const double pressedAt = s.engine.clock().time();
  s.button().startRecord();
  EXPECT_TRUE(s.button().rcstart);
  EXPECT_TRUE(s.button().pressed);
  ASSERT_TRUE(s.controller().recording());
  EXPECT_EQ(s.controller().videoRecordernew->width(), 1080);
  EXPECT_EQ(s.controller().videoRecordernew->height(), 1920);

  s.StepSeconds(7.7);  // 7.5 s into the countdown
  ASSERT_EQ(s.touchDown.size(), 1u);
  // The event can only fall on a frame, so the tolerance is just over one frame (1/30 s is about
  // 0.0333).
  EXPECT_NEAR(s.touchDown[0] - pressedAt, 0.2, 0.034);
  // The two images mirror each other: 7.5 of 15 seconds fills the countdown to 0.5 and leaves 0.5
  // of the button.
  EXPECT_NEAR(s.fill("countdown"), 0.5, 0.01);
  EXPECT_NEAR(s.fill("button"), 0.5, 0.01);
  EXPECT_TRUE(s.touchUp.empty());

  ASSERT_TRUE(s.StepUntilHandOver());
  ASSERT_EQ(s.touchUp.size(), 1u);
  // The 0.2-second delay plus the 15-second countdown, both counted from the press.
  EXPECT_NEAR(s.touchUp[0] - pressedAt, 15.2, 0.05);
  EXPECT_EQ(s.fill("button"), 1);
  EXPECT_EQ(s.fill("countdown"), 0);
  EXPECT_FALSE(s.controller().recording());
  const std::string path = *s.host->playedVideo();
  EXPECT_EQ(s.host->announcedPath(), path);
  EXPECT_TRUE(s.log.Contains("Saved recording to: " + path));
  const Recorded r = Inspect(path);
  EXPECT_EQ(r.width, 1080);
  EXPECT_EQ(r.height, 1920);
  // The recorder runs through the delay as well, so 15.2 seconds give 456 frames, not the 450 of
  // the countdown alone.
  EXPECT_NEAR(r.frames, 15.2 * 30, 2);
  EXPECT_NEAR(r.soundSeconds, 15.2, 0.1);
  EXPECT_GT(r.loudest, 0.4);  // the microphone's tone

  // Spent: a press now starts nothing.
  s.log.Clear();
  s.button().startRecord();
  s.StepSeconds(1);
  EXPECT_FALSE(s.button().pressed);
  EXPECT_FALSE(s.controller().recording());
  EXPECT_FALSE(s.log.Contains("MYTest_in only start"));
  EXPECT_EQ(s.touchDown.size(), 1u);
  EXPECT_EQ(s.touchUp.size(), 1u);
}

// The press itself only clears pressed; the recorder is stopped by the following frame. That is
// why recording() is still true right after startRecord and false one Step later.
TEST(RecordButton, ASecondPressAfterTheCountdownBeganStopsTheRecordingAtTheNextFrame) {
  LiveScene s("live_second_press");
  s.button().startRecord();
  s.StepSeconds(1);
  const double secondAt = s.engine.clock().time();
  s.button().startRecord();
  EXPECT_FALSE(s.button().pressed);
  EXPECT_TRUE(s.controller().recording());
  s.engine.Step();
  EXPECT_FALSE(s.controller().recording());
  ASSERT_EQ(s.touchUp.size(), 1u);
  EXPECT_NEAR(s.touchUp[0] - secondAt, 1.0 / 30, 1e-6);
  ASSERT_TRUE(s.StepUntilHandOver());
  // One second gives 30 frames, and the Step that carries out the stop adds one more.
  EXPECT_NEAR(Inspect(*s.host->playedVideo()).frames, 31, 1);
}

TEST(RecordButton, RAndAClickOnTheButtonPressIt) {
  LiveScene s("live_key_and_click");
  s.engine.input().PressKey(engine::KeyCode::R);
  s.engine.Step();
  EXPECT_TRUE(s.button().rcstart);
  EXPECT_TRUE(s.controller().recording());
  // Half a second is past the 0.2-second delay, so the click counts as a stopping press.
  s.StepSeconds(0.5);
  const engine::Rect r = s.button().button->ScreenRect();
  s.engine.input().Click({r.x + r.width / 2, r.y + r.height / 2});
  s.engine.RunFrames(2);
  EXPECT_FALSE(s.controller().recording());
  EXPECT_EQ(s.touchUp.size(), 1u);
}

// The countdown never begins, so the button never stops the recorder; the scene's end does, and the
// file is handed over like any other.
TEST(RecordButton, ASecondPressWithinTheCountdownsDelayLeavesTheRecorderRunningUntilTheSceneEnds) {
  LiveScene s("live_quick_second_press");
  s.button().startRecord();
  s.StepSeconds(0.1);
  s.button().startRecord();
  s.StepSeconds(1);
  EXPECT_TRUE(s.touchDown.empty());
  EXPECT_TRUE(s.controller().recording());
  EXPECT_EQ(s.fill("countdown"), 0);

  s.engine.sceneManager().LoadScene(kMenuScene);
  ASSERT_TRUE(s.StepUntilHandOver());
  EXPECT_TRUE(
      s.log.Contains(engine::LogLevel::Warning,
                     "The recording was still running when the live scene ended; it is stopped now."));
  EXPECT_TRUE(s.touchUp.empty());
  EXPECT_THAT(s.events, ::testing::Contains(engine::SessionEventKind::RecordingLeftRunning));
  EXPECT_EQ(s.events.back(), engine::SessionEventKind::RecordingHandedOver);
  // The 0.1 and 1 seconds before the scene change make 33 frames; the frames run while waiting for
  // the hand-over must not add to them.
  EXPECT_NEAR(Inspect(*s.host->playedVideo()).frames, 1.1 * 30, 2);
}

TEST(ReplayCamVideo, WithoutAMicrophoneTheStartGoesOnAt44100HzAndTheSoundIsSilenceOfTheRecordingsLength) {
  LiveScene s("live_no_microphone");
  // Makes sure the silence comes from the missing device and not from a recorder that was told to
  // leave the microphone out.
  ASSERT_TRUE(s.controller().recordMicrophone);
  EXPECT_TRUE(s.engine.world().Find("nocamera") != nullptr);
  s.log.Clear();
  s.button().startRecord();
  // The list is exact and ordered, hence the cleared log before the press. Only the path line is
  // matched by its start, since the rest depends on the scratch folder.
  EXPECT_THAT(s.log.texts(), ElementsAre("MYTest_sdk33", "MYTest_in only start", "Microphone not connected!",
                                         "MYTest_in new start", StartsWith("Path:  "), "Next Step",
                                         "Microphone not connected!"));
  EXPECT_TRUE(s.log.Contains(engine::LogLevel::Warning, "Microphone not connected!"));
  EXPECT_EQ(s.controller().maxFreq, 44100);
  // The mask was made when the scene started.
  EXPECT_THAT(s.events,
              ElementsAre(engine::SessionEventKind::MaskReady, engine::SessionEventKind::MicrophoneMissing,
                          engine::SessionEventKind::RecordingStarted));
  EXPECT_TRUE(s.controller().recording());
  s.StepSeconds(2);
  s.button().startRecord();
  ASSERT_TRUE(s.StepUntilHandOver());
  const Recorded r = Inspect(*s.host->playedVideo());
  // The silence must be as long as the picture: 61 frames, for example, need about 2.03 seconds.
  EXPECT_NEAR(r.soundSeconds, r.frames / 30.0, 0.1);
  EXPECT_LT(r.loudest, 1e-3);
}

// A camera that stops delivering ends the session with one message; the scene shows "no camera" and
// goes on with the last picture.
TEST(WebCamTextureVizorel, ACameraThatStopsDeliveringShowsNoCameraAndTheSceneGoesOn) {
  class Failing final : public engine::WebCam {
   public:
    const std::string& name() const override { return name_; }
    cv::Size frameSize() const override { return {320, 240}; }
    bool Read(const engine::Clock&, cv::Mat& bgr) override {
      // The counter is raised after the comparison, so reads 0, 1 and 2 succeed and the fourth
      // call is the first to fail.
      if (reads_++ >= 3) return false;
      // Assigning a cv::Mat shares its pixels, so each successful read hands out the same buffer.
      bgr = frame_;
      return true;
    }

   private:
    std::string name_ = "/dev/video7";
    // cv::Mat takes rows before columns, so 240, 320 matches the 320 x 240 of frameSize().
    cv::Mat frame_{240, 320, CV_8UC3, cv::Scalar(40, 90, 160)};
    int reads_ = 0;
  };
  LiveScene s("live_camera_lost", false, std::make_unique<Failing>());
  // Not kept: the scene owns its objects.
  engine::SceneObject* noCamera = VideoCaptureVizorel::_instace->nocamera.lock().get();
  ASSERT_NE(noCamera, nullptr);
  // The single Step in the constructor still got a picture, so the sign is hidden at first.
  EXPECT_FALSE(noCamera->activeSelf());
  s.engine.RunFrames(10);
  EXPECT_TRUE(noCamera->activeSelf());
  EXPECT_EQ(s.engine.webCam(), nullptr);
  // An exact list: the frames run after the failure must not report the loss again.
  EXPECT_THAT(s.events,
              ElementsAre(engine::SessionEventKind::MaskReady, engine::SessionEventKind::CameraLost));
  EXPECT_TRUE(s.log.Contains(engine::LogLevel::Error, "The camera /dev/video7 stopped delivering frames."));
  // The last picture stays on screen (the camera shows the frame, B, G, R 40, 90, 160, as R, G, B).
  const cv::Vec3b middle = s.engine.cameraImage().at<cv::Vec3b>(640, 360);
  // Index 0 is red here, so it holds the 160 that stood last in the camera's B, G, R order.
  EXPECT_NEAR(middle[0], 160, 3);
  EXPECT_NEAR(middle[2], 40, 3);
  s.button().startRecord();
  EXPECT_TRUE(s.controller().recording());
}

}  // namespace
}  // namespace facereel
