// The studio's scenes driven headless by scripted clicks and keys: the compositor's controls and
// keys act at once, and the record button runs a recorded session the way the host's start message
// does, whose file shows no control.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "app/studio.h"
#include "app/studio_faces.h"
#include "bridge/asset_resolver.h"
#include "compositor/compositor_probe.h"
#include "compositor/compositor_scene.h"
#include "compositor/video_capture_vizorel.h"
#include "engine/core/log.h"
#include "engine/media/web_cam.h"
#include "engine/scene/engine.h"
#include "host/stack_manger.h"
#include "support/clips.h"
#include "support/e2e_run.h"
#include "support/fixtures.h"
#include "tracking/fps_monitor.h"

namespace facereel {
namespace {

namespace fs = std::filesystem;

// Fixture that makes its own clip, sound and photo in a scratch folder, starts an engine on them
// and leaves the compositor scene running. Tests act through Click and Press, which advance the
// engine by one step, and then read the result from the scene, the studio or the output folder.
class StudioTest : public ::testing::Test {
 protected:
  // Runs inside the initializer of the engine member and fills request and assets as a side
  // effect, so both must already be constructed by then.
  static engine::EngineOptions Options(StudioRequest& request, AssetOverrides& assets, bool faceInPhoto) {
    request.outputDir = testing::ScratchDir("studio").string();
    testing::ClipOptions clip;
    // Two photos put two people in the clip, which the face-click test counts on.
    clip.photos = {"2008_001322.jpg", "2009_004587.jpg"};
    clip.frames = 60;
    request.video = testing::MakeFaceClip(fs::path(request.outputDir) / "two.mp4", clip).string();
    request.audio = testing::MakeToneWav(fs::path(request.outputDir) / "tone.wav", 3).string();
    request.photo = testing::FacePhoto("2008_002506.jpg").string();  // not the demo photo: two masks
    // A picture of one flat colour has no face to take a mask from, which is what makes a
    // recording fail in StudioWithoutAFaceTest.
    if (!faceInPhoto) {
      request.photo = (fs::path(request.outputDir) / "wall.png").string();
      cv::imwrite(request.photo, cv::Mat(240, 320, CV_8UC3, cv::Scalar(90, 120, 150)));
    }
    // In seconds: at 30 frames a second the recording should hold 2 * 30 = 60 frames.
    request.length = 2;
    engine::EngineOptions options;
    // An empty result means that nothing was wrong with the request. EXPECT is used because ASSERT
    // returns without a value, which a function returning EngineOptions cannot do.
    EXPECT_EQ(PrepareStudio(request, options.settings, assets), std::nullopt);
    // The recording tests check that the platform is back at this value once a session has ended.
    options.application.platform = engine::RuntimePlatform::Desktop;
    // Where the live scene's recordings go, as the studio sets it.
    options.application.persistentDataPath = request.outputDir;
    return options;
  }
  explicit StudioTest(bool faceInPhoto = true)
      : engine(Options(request, assets, faceInPhoto)), studio(engine, request) {
    InstallStudio(engine, studio);
    engine.sceneManager().LoadScene(kCompositorScene);
    engine.RunFrames(3);
  }
  template <class T>
  T& Find(const std::string& name) {
    auto* object = engine.world().Find(name);
    EXPECT_NE(object, nullptr) << name;
    return *object->GetComponent<T>();
  }
  // Aims at the middle of the element's rectangle as laid out on the screen. The step afterwards
  // lets the engine handle the click, so a test can check its effect on the next line.
  void Click(const std::string& name) {
    const auto r = Find<engine::UIElement>(name).ScreenRect();
    engine.input().Click({r.x + r.width / 2, r.y + r.height / 2});
    engine.Step();
  }
  void Press(engine::KeyCode key) {
    engine.input().PressKey(key);
    engine.Step();
  }

  // The declaration order matters, since members are constructed in this order: log is there
  // before the engine starts, Options fills request and assets while engine is being initialized,
  // and studio takes both engine and request.
  engine::LogCapture log;
  StudioRequest request;
  AssetOverrides assets;
  engine::Engine engine;
  Studio studio;
};

// The face is no UI element, so its position is worked out from the tracked box and the click is
// sent straight to the input.
TEST_F(StudioTest, ClickingAFaceTurnsItsReplacingOffAndOnAgain) {
  engine.RunFrames(10);
  auto& compositor = *VideoCaptureVizorel::_instace;
  ASSERT_EQ(compositor.people().people().size(), 2u);
  const float sw = static_cast<float>(engine.screen().width()),
              sh = static_cast<float>(engine.screen().height());
  const engine::Rect frame = FrameOnScreen(static_cast<float>(compositor.frameWidth),
                                           static_cast<float>(compositor.frameHeight), sw, sh);
  // One factor serves both axes. With a frame 720 wide drawn 360 wide the scale is 0.5, so a box
  // at x = 100 with width 40 has its middle at 120 * 0.5 = 60 pixels from the frame's left edge.
  const float scale = frame.width / static_cast<float>(compositor.frameWidth);
  const cv::Rect box = compositor.people().people()[1].lastBox;
  const engine::Vector2 middle{
      frame.x + (static_cast<float>(box.x) + static_cast<float>(box.width) / 2) * scale,
      frame.y + (static_cast<float>(box.y) + static_cast<float>(box.height) / 2) * scale};
  // People are numbered from 1, so people()[1] is person 2, and 0 means that no face lies under
  // the point. Replaces takes the same numbers.
  EXPECT_EQ(PersonAt(compositor, middle, sw, sh), 2);
  EXPECT_EQ(PersonAt(compositor, {frame.x + 2, frame.y + 2}, sw, sh), 0) << "a corner of the frame";
  engine.input().Click(middle);
  engine.Step();
  // Person 1 is checked as well, to show that the click reached just the face under it.
  EXPECT_FALSE(compositor.Replaces(2));
  EXPECT_TRUE(compositor.Replaces(1));
  engine.input().Click(middle);
  engine.Step();
  EXPECT_TRUE(compositor.Replaces(2));
}

TEST_F(StudioTest, ControlsAndKeysTakeEffectAtOnce) {
  auto& compositor = *VideoCaptureVizorel::_instace;
  ASSERT_EQ(compositor.faceMaskDatas.size(), 2u);  // the photo, and the demo photo
  struct Option {
    const char* toggle;
    bool VideoCaptureVizorel::*option;
  };
  // Pairs the name of a control with the compositor switch it drives.
  const Option options[] = {{"displayFaceRectsToggle", &VideoCaptureVizorel::displayFaceRects},
                            {"displayDebugFacePointsToggle", &VideoCaptureVizorel::displayDebugFacePoints},
                            {"enableNoiseFilterToggle", &VideoCaptureVizorel::enableNoiseFilter},
                            {"enableColorCorrectionToggle", &VideoCaptureVizorel::enableColorCorrection},
                            {"filterNonFrontalFacesToggle", &VideoCaptureVizorel::filterNonFrontalFaces},
                            {"useDlibFaceDetecterToggle", &VideoCaptureVizorel::useDlibFaceDetecter},
                            {"See-through eyes", &VideoCaptureVizorel::makeBothEyesTransparent},
                            {"See-through mouth", &VideoCaptureVizorel::makeMouthTransparent}};
  for (const auto& o : options) {
    // The expectation is the opposite of the value found, so the loop does not depend on which
    // switches start on. The switch and the toggle's own display are both checked, as they could
    // drift apart.
    const bool before = compositor.*o.option;
    Click(o.toggle);
    EXPECT_EQ(compositor.*o.option, !before) << o.toggle;
    EXPECT_EQ(Find<engine::Toggle>(o.toggle).isOn(), !before) << o.toggle;
  }

  // facemasknumber counts from 0 and the toggles from 1: M moves from mask 0 to mask 1, which is
  // MaskToggle2.
  Press(engine::KeyCode::M);
  EXPECT_EQ(StackManger::_instace->facemasknumber, 1);
  EXPECT_TRUE(Find<engine::Toggle>("MaskToggle2").isOn());
  EXPECT_FALSE(Find<engine::Toggle>("MaskToggle1").isOn());
  Click("MaskToggle1");
  EXPECT_EQ(StackManger::_instace->facemasknumber, 0);
  Click("RemoveMaskButton");
  EXPECT_FALSE(CompositorProbe(compositor).faceMaskTexture());

  Press(engine::KeyCode::F);
  EXPECT_FALSE(Find<FpsMonitor>("FpsMonitor").enabled());
  Press(engine::KeyCode::S);
  std::optional<fs::path> shot;
  // With a face in the photo the fixture writes no png of its own into this folder, so a png found
  // here is the screenshot.
  for (const auto& entry : fs::directory_iterator(request.outputDir))
    if (entry.path().extension() == ".png") shot = entry.path();
  ASSERT_TRUE(shot) << studio.StatusText();
  const cv::Mat saved = cv::imread(shot->string());
  EXPECT_EQ(saved.size(), cv::Size(720, 1280));
}

TEST_F(StudioTest, TheRecordButtonRecordsASessionThroughTheStartMessageWithoutTheControls) {
  Click("RecordButton");
  EXPECT_TRUE(studio.recording());
  // The limit of 30 * 12 = 360 leaves ample room for a session of about 60 recorded frames, and
  // ends the wait if no file ever comes.
  const bool done = engine.RunUntil([&] { return studio.lastRecording().has_value(); }, 30 * 12);
  ASSERT_TRUE(done) << studio.StatusText();
  // The logged message carries the studio's own parameters, which shows that the button went
  // through the host's start message and not a path of its own.
  EXPECT_TRUE(log.Contains("fromandroid path" + studio.StartParameters()));
  EXPECT_FALSE(studio.recording());
  EXPECT_EQ(engine.application().platform, engine::RuntimePlatform::Desktop);
  // The return to the compositor is checked one step after the file is reported, since a scene
  // change may take effect on the next step.
  engine.Step();
  EXPECT_EQ(engine.sceneManager().activeScene(), kCompositorScene);
  // The file's name on a line of its own, so that the window never breaks it.
  const fs::path saved(*studio.lastRecording());
  EXPECT_EQ(studio.StatusText(),
            "Saved " + saved.filename().string() + "\nin " + saved.parent_path().string());

  // The same session rendered: the recording is what render makes of it, at the template's size,
  // with the same look, as long as asked for; nothing of the window's controls is in it.
  const fs::path rendered = fs::path(request.outputDir) / "rendered.mp4";
  // The reference comes from a separate run of the command line with the same clip, photo, sound
  // and length, so both files should show the same session.
  const testing::e2e::Outcome render =
      testing::e2e::RunFacereel({"render", "-t", request.video, "-s", request.photo, "--audio", request.audio,
                                 "--length", std::to_string(request.length), "-o", rendered.string(), "-q"},
                                request.outputDir);
  ASSERT_EQ(render.exitCode, 0) << render.err;
  cv::VideoCapture recording(*studio.lastRecording()), reference(rendered.string());
  ASSERT_TRUE(recording.isOpened());
  EXPECT_NEAR(recording.get(cv::CAP_PROP_FRAME_COUNT), request.length * 30, 1);
  EXPECT_EQ(recording.get(cv::CAP_PROP_FRAME_COUNT), reference.get(cv::CAP_PROP_FRAME_COUNT));
  cv::Mat frame, expected;
  // Both files are read in step, which leaves frame 30 of each in the two images, one second into
  // the session.
  for (int k = 0; k < 30; ++k) {
    ASSERT_TRUE(recording.read(frame));
    ASSERT_TRUE(reference.read(expected));
  }
  // The sizes are compared first because absdiff throws on images of different sizes.
  ASSERT_EQ(frame.size(), cv::Size(testing::kClipWidth, testing::kClipHeight));
  ASSERT_EQ(expected.size(), frame.size());
  cv::Mat difference;
  cv::absdiff(frame, expected, difference);
  // reshape(1) lays the colour channels out as one, so that element 0 of the mean covers them all.
  // A mean below 2 of 255 levels leaves room for small differences but not for a control drawn
  // into the picture.
  EXPECT_LT(cv::mean(difference.reshape(1))[0], 2) << "the recording differs from a render of its session";
  // The window itself shows the red record button.
  const auto button = Find<engine::Button>("RecordButton").ScreenRect();
  // Sampled 10 pixels in from the button's top left corner. The check for red reads channel 0, so
  // the screen image holds red first.
  const cv::Vec3b shown =
      engine.screen().image().at<cv::Vec3b>(static_cast<int>(button.y + 10), static_cast<int>(button.x + 10));
  EXPECT_GT(shown[0], 150);
}

// What the user set stays set: the debug switches through a recording (whose fresh compositor
// scenes start from the settings), the one mask there is through M, which has no other to go to.
TEST_F(StudioTest, ARecordingAndMWithOneMaskKeepWhatTheUserSet) {
  // Both switches start off, so one click turns each on.
  Click("displayFaceRectsToggle");
  Click("displayDebugFacePointsToggle");
  Click("RecordButton");
  ASSERT_TRUE(engine.RunUntil([&] { return studio.lastRecording().has_value(); }, 30 * 12))
      << studio.StatusText();
  engine.Step();
  ASSERT_EQ(engine.sceneManager().activeScene(), kCompositorScene);
  for (const char* toggle : {"displayFaceRectsToggle", "displayDebugFacePointsToggle"})
    EXPECT_TRUE(Find<engine::Toggle>(toggle).isOn()) << toggle;
  // Fetched after the recording, since the session loads fresh scenes and a reference taken
  // earlier would belong to a compositor that is gone.
  auto& compositor = *VideoCaptureVizorel::_instace;
  EXPECT_TRUE(compositor.displayFaceRects);
  EXPECT_TRUE(compositor.displayDebugFacePoints);

  // Leaves the photo's mask as the sole entry, so that M has to wrap round to the mask already
  // worn.
  compositor.faceMaskDatas.resize(1);
  ASSERT_TRUE(CompositorProbe(compositor).faceMaskTexture());
  Press(engine::KeyCode::M);
  EXPECT_TRUE(CompositorProbe(compositor).faceMaskTexture()) << "M took the only mask away";
  EXPECT_TRUE(Find<engine::Toggle>("MaskToggle1").isOn());
}

// A status line belongs to the scene it was said on: going back to the menu leaves none standing
// over the menu (compared in pixels with the menu as it first showed).
TEST_F(StudioTest, TheMenuShowsNoStatusLeftFromTheCompositor) {
  engine.sceneManager().LoadScene(kMenuScene);
  engine.RunFrames(2);
  // Cloned because copying a cv::Mat shares its pixels, and later frames could be drawn over them.
  const cv::Mat menu = engine.screen().image().clone();
  Press(engine::KeyCode::Return);
  engine.RunFrames(2);
  Press(engine::KeyCode::S);  // "Screenshot ..." on the compositor
  // Makes sure that a status was showing at all; without one the checks after Escape would pass
  // for nothing.
  ASSERT_NE(studio.StatusText().find("Screenshot "), std::string::npos);
  Press(engine::KeyCode::Escape);
  engine.RunFrames(3);
  ASSERT_EQ(engine.sceneManager().activeScene(), kMenuScene);
  EXPECT_EQ(studio.StatusText(), "");
  const auto status = Find<engine::UIElement>("StudioStatus").ScreenRect();
  const cv::Rect area(static_cast<int>(status.x), static_cast<int>(status.y), static_cast<int>(status.width),
                      static_cast<int>(status.height));
  cv::Mat difference;
  // The comparison is cut to the status line's rectangle. countNonZero takes single-channel
  // images, hence the reshape.
  cv::absdiff(engine.screen().image()(area), menu(area), difference);
  EXPECT_EQ(cv::countNonZero(difference.reshape(1)), 0) << "old text over the menu";
}

// R twice on the live scene records and stops; the file handed over leaves the window on the live
// scene, with its camera, not on the compositor.
TEST_F(StudioTest, ALiveRecordingEndsOnTheLiveScene) {
  // The clip stands in for the camera and is set before the live scene is loaded.
  engine.SetWebCam(engine::OpenWebCamFile(request.video));
  engine.sceneManager().LoadScene(kLiveScene);
  engine.RunFrames(3);
  ASSERT_EQ(engine.sceneManager().activeScene(), kLiveScene);
  EXPECT_NE(engine.world().Find("BackButton"), nullptr) << "the live scene has a way back";
  Press(engine::KeyCode::R);
  // The frames between the two presses are what gets recorded.
  engine.RunFrames(20);
  Press(engine::KeyCode::R);
  // The second R does not yield the file at once, so the test waits for it to be handed over, for
  // 30 * 10 = 300 at most.
  ASSERT_TRUE(engine.RunUntil([&] { return studio.lastRecording().has_value(); }, 30 * 10))
      << studio.StatusText();
  engine.RunFrames(3);
  EXPECT_EQ(engine.sceneManager().activeScene(), kLiveScene);
  EXPECT_NE(studio.StatusText().find("Saved "), std::string::npos) << studio.StatusText();
}

// The same fixture with the plain wall picture as the photo.
class StudioWithoutAFaceTest : public StudioTest {
 protected:
  StudioWithoutAFaceTest() : StudioTest(false) {}
};

TEST_F(StudioWithoutAFaceTest, ARecordingThatCannotSucceedEndsWithItsReasonInTheWindow) {
  studio.StartRecording();
  // Waits for the recording to end, not for a file, because lastRecording stays empty when a
  // session fails. The check below catches a wait that ran out at 30 * 6 = 180.
  engine.RunUntil([&] { return !studio.recording(); }, 30 * 6);
  EXPECT_FALSE(studio.recording());
  EXPECT_FALSE(studio.lastRecording());
  EXPECT_NE(studio.StatusText().find("The recording failed: "), std::string::npos) << studio.StatusText();
  // A failed session must put the platform and the scene back just as a successful one does.
  EXPECT_EQ(engine.application().platform, engine::RuntimePlatform::Desktop);
  engine.Step();
  EXPECT_EQ(engine.sceneManager().activeScene(), kCompositorScene);
}

// Escape means back on the compositor and close on the menu. Checking that no quit is requested
// after the first Escape shows that one key press does not do both.
TEST_F(StudioTest, TheMenuOpensOnEnterAndEscapeGoesBackThenCloses) {
  engine.sceneManager().LoadScene(kMenuScene);
  engine.RunFrames(2);
  Press(engine::KeyCode::Return);
  engine.Step();
  EXPECT_EQ(engine.sceneManager().activeScene(), kCompositorScene);
  Press(engine::KeyCode::Escape);  // the compositor's back goes through the host's splash screen
  engine.RunFrames(2);
  EXPECT_EQ(engine.sceneManager().activeScene(), kMenuScene);
  EXPECT_FALSE(engine.quitRequested());
  Press(engine::KeyCode::Escape);
  EXPECT_TRUE(engine.quitRequested());
}

}  // namespace
}  // namespace facereel
