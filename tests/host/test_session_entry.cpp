// How a session begins and ends: the scene start on each platform, the host's start messages with
// their parameter string (well formed and malformed), the set-up that follows them, and what scene
// switches and teardown leave behind when no set-up ever ran.
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/asset_resolver.h"
#include "compositor/compositor_probe.h"
#include "engine/render/camera.h"
#include "host/session_entry_support.h"
#include "mask/tracked_mesh.h"
#include "mask/tracked_mesh_overlay.h"
#include "recording/replay_cam_video.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;
using engine::LogLevel;
using testing::CountLines;
using testing::HostedOptions;
using testing::LinesSince;
using testing::Media;
using testing::SessionFixture;
using testing::StartParameters;
using testing::StepUntilSetUp;

// Reads the object's own active flag through a weak handle. A destroyed or never assigned object
// counts as not shown, so a false result alone does not prove that the object still exists.
bool Shown(const engine::SceneObjectHandle& object) {
  auto o = object.lock();
  return o && o->activeSelf();
}

// Gives -1 when there is no object or it carries no TrackedMesh, so a missing mesh cannot be
// mistaken for an empty one with 0 vertices.
int VertexCount(const engine::SceneObjectPtr& object) {
  if (!object) return -1;
  auto* tm = object->GetComponent<TrackedMesh>();
  return tm ? tm->meshFilter()->sharedMesh->vertexCount() : -1;
}

TEST(SceneStart, HostedPlatformShowsTheHostsSplashAndWaitsForAMessage) {
  SessionFixture s(HostedOptions());
  VideoCaptureVizorel& c = s.compositor();
  const CompositorProbe probe(c);
  EXPECT_EQ(s.log.texts(), std::vector<std::string>{"else "});
  EXPECT_EQ(s.host->splashCalls(), 1);
  EXPECT_EQ(s.engine.screen().sleepTimeout, engine::Screen::kNeverSleep);
  ASSERT_NE(probe.capture(), nullptr);
  EXPECT_FALSE(probe.capture()->isOpened());
  EXPECT_TRUE(Shown(c.loading));
  EXPECT_FALSE(Shown(c.saveloading));
  EXPECT_TRUE(s.state().facefrompath) << "only the desktop start picks the built-in mask";
  EXPECT_FALSE(probe.isfirsttime());

  // Waiting: the loop finds the unopened video at its end and shows the play button, nothing more.
  s.engine.RunFrames(3);
  EXPECT_TRUE(Shown(c.play));
  EXPECT_EQ(CountLines(s.log, "capture path"), 0);
  EXPECT_TRUE(s.log.texts(LogLevel::Error).empty());
}

TEST(SceneStart, DesktopSetsUpAtOnceOnTheApplicationsClipWithTheBuiltInMask) {
  testing::SessionFixtureOptions options;
  options.platform = engine::RuntimePlatform::Desktop;
  // Held in an optional so that the override can end before the fixture does. The checks after the
  // reset still find the clip's path, because the compositor took it while the scene started.
  std::optional<AssetOverrides> assets(std::in_place);  // only while the scene starts
  assets->Set("3.mp4", Media().clip.string());
  SessionFixture s(options);
  assets.reset();
  VideoCaptureVizorel& c = s.compositor();
  EXPECT_EQ(s.host->splashCalls(), 0);
  EXPECT_FALSE(s.state().facefrompath);
  EXPECT_EQ(c.couple_avi_filepath, Media().clip.string());
  EXPECT_EQ(c.haarcascade_frontalface_alt_xml_filepath, GetFilePath("haarcascade_frontalface_alt.xml"));
  EXPECT_EQ(c.sp_human_face_68_dat_filepath, GetDlibFilePath("sp_human_face_68.dat"));
  const auto lines = s.log.texts();
  ASSERT_GE(lines.size(), 4u);
  // Only the first four lines are compared, because the set-up goes on to log about its mask. The
  // size check above keeps begin() + 4 inside the vector.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"else ", "isfirsttime  false;", "capture path" + Media().clip.string(),
                                      "capture.isOpened() true"}));
  EXPECT_EQ(CountLines(s.log, "LoadImage2 "), 1);
}

// The mode flag picks forehead extension or colour correction, whatever the scene had set.
TEST(StartMessage, ModeFlagZeroExtendsTheForeheadAndAnythingElseCorrectsColour) {
  struct Case {
    const char* flag;
    bool forehead;
  };
  // Only the exact text "0" selects the forehead. "00" and " 0" would equal zero as numbers, so
  // these rows pin a text comparison. The empty flag still counts as a field, so that string
  // passes the check for seven fields.
  const Case cases[] = {{"0", true}, {"1", false}, {"x", false}, {"00", false}, {"", false}, {" 0", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string("flag '") + k.flag + "'");
    SessionFixture s(HostedOptions());
    VideoCaptureVizorel& c = s.compositor();
    // Both options start opposite to the expected result, so the test passes only if the message
    // writes both of them, not just the one it switches on.
    c.extendForehead = !k.forehead;
    c.enableColorCorrection = k.forehead;
    const std::string audio = Media().tone.string();
    const std::string p =
        StartParameters(Media().clip.string(), Media().photo.string(), 2, audio, k.flag, 720, 1280);
    // Marks the end of the scene start's own output, so that its "else " line stays out of the
    // comparison below.
    const size_t before = s.log.texts().size();
    c.fromandroidmain(p);
    EXPECT_EQ(c.extendForehead, k.forehead);
    EXPECT_EQ(c.enableColorCorrection, !k.forehead);
    // The replay step starts the audio load before the recording controller logs its own line.
    EXPECT_EQ(
        LinesSince(s.log, before),
        (std::vector<std::string>{"fromandroid path" + p, k.forehead ? "0" : "1", "audiopath path" + audio,
                                  "LoadSlideshowAudio     " + audio, "save"}));
  }
}

TEST(StartMessage, EachFieldLandsInItsOwnInputAndLaterFieldsAreIgnored) {
  struct Case {
    std::string parameters;
    std::string video, photo, length, audio;
    int width, height;
  };
  // The second row splits into nine fields, of which the first seven are used, so "extra" and the
  // empty text after the last '#' are dropped. The third row has empty video and audio fields and
  // a length of " 5 ", which must keep its spaces.
  const Case cases[] = {
      {StartParameters("/t/clip.mp4", "/p/me.jpg", 7, "/a/song.m4a", "0", 600, 800), "/t/clip.mp4",
       "/p/me.jpg", "7", "/a/song.m4a", 600, 800},
      {"v.avi##12#a.wav#1#1080#1920#extra#", "v.avi", "", "12", "a.wav", 1080, 1920},
      {"#p.png# 5 ##0#480#640", "", "p.png", " 5 ", "", 480, 640},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.parameters);
    SessionFixture s(HostedOptions());
    VideoCaptureVizorel& c = s.compositor();
    const CompositorProbe probe(c);
    StackManger& state = s.state();
    // These three values are the opposite of what the message must leave behind, so the checks
    // below cannot pass on the scene's initial state.
    state.facefrompath = false;
    c.videostarttime = 5;
    probe.isfirsttime() = true;
    c.fromandroidmain(k.parameters);

    EXPECT_EQ(c.couple_avi_filepath, k.video);
    EXPECT_EQ(c.facemaskpath, k.photo);
    EXPECT_EQ(c.videolenth, k.length) << "the length stays text until the clock reads it";
    EXPECT_EQ(c.audiopath, k.audio);
    EXPECT_EQ(c.haarcascade_frontalface_alt_xml_filepath, GetFilePath("haarcascade_frontalface_alt.xml"));
    EXPECT_EQ(c.sp_human_face_68_dat_filepath, GetDlibFilePath("sp_human_face_68.dat"));
    EXPECT_TRUE(state.facefrompath) << "the photo source is chosen even when the photo field is empty";
    // Cleared by this start message but left set by the start without a path, where the recording
    // controllers have to stay out.
    EXPECT_FALSE(state.liveface);
    EXPECT_EQ(c.videostarttime, 0);
    EXPECT_FALSE(probe.isfirsttime());
    EXPECT_FALSE(Shown(c.play));
    EXPECT_TRUE(Shown(c.loading));
    EXPECT_TRUE(Shown(c.saveloading)) << "the recording controller shows it after the message hid it";
    EXPECT_TRUE(s.replayCam().startrec);
    EXPECT_TRUE(s.replayCam().startply);

    s.engine.Step();  // resolution requests take effect with the next frame
    EXPECT_EQ(s.engine.screen().width(), k.width);
    EXPECT_EQ(s.engine.screen().height(), k.height);
  }
}

// A malformed string is refused as a whole, through the host's own message path.
TEST(StartMessage, MalformedParametersLogOneErrorAndStartNothing) {
  // Each row appends the number of fields it yields. The empty string still counts as one empty
  // field, hence "got 1".
  const std::string fields =
      "fromandroidmain: expected 7 '#'-separated fields "
      "(video#photo#length#audio#mode#width#height), got ";
  // Ends with an open quote, and each row completes it with both size texts exactly as received,
  // even when only one of them is bad.
  const std::string sizes = "fromandroidmain: screen width and height must be decimal integers, got '";
  struct Case {
    std::string parameters;
    std::string error;
  };
  // A trailing '#' after the width gives seven fields with an empty height, so that row passes the
  // count and fails on the sizes. A size must be digits from end to end: a leading space, a stray
  // letter or a decimal point is refused. 99999999999 is all digits but exceeds a 32-bit int's
  // maximum of 2147483647, and it is refused too, not wrapped.
  const Case cases[] = {
      {"", fields + "1"},
      {"v.avi#p.jpg#5#a.wav#0#720", fields + "6"},
      {"v.avi#p.jpg#5#a.wav#0#72x#1280", sizes + "72x' and '1280'"},
      {"v.avi#p.jpg#5#a.wav#0#720#", sizes + "720' and ''"},
      {"v.avi#p.jpg#5#a.wav#0# 720#1280", sizes + " 720' and '1280'"},
      {"v.avi#p.jpg#5#a.wav#0#720#1280.0", sizes + "720' and '1280.0'"},
      {"v.avi#p.jpg#5#a.wav#0#99999999999#1280", sizes + "99999999999' and '1280'"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.parameters);
    SessionFixture s(HostedOptions({{"VideoCaptureVizorel", "fromandroidmain", k.parameters}}));
    // Several frames are run so that a start begun by mistake would have time to show in the log
    // or the state.
    s.engine.RunFrames(5);
    const VideoCaptureVizorel& c = s.compositor();
    EXPECT_EQ(s.log.texts(LogLevel::Error), std::vector<std::string>{k.error});
    EXPECT_TRUE(s.log.texts(LogLevel::Warning).empty()) << "the message reached the compositor";
    // rfind with position 0 returns 0 only when the line begins with the given text, so this is a
    // prefix test. It is needed because the path lines carry a path after their fixed words.
    for (const char* started : {"fromandroid path", "save", "capture path"})
      for (const auto& line : s.log.texts()) EXPECT_NE(line.rfind(started, 0), 0u) << line;
    // Nothing may be applied in part. In the rows with a bad size the first five fields are well
    // formed, yet video, audio, length and mode all keep the scene's values.
    EXPECT_EQ(c.couple_avi_filepath, "");
    EXPECT_EQ(c.audiopath, "");
    EXPECT_EQ(c.videolenth, "11");
    EXPECT_TRUE(c.extendForehead);
    EXPECT_FALSE(c.enableColorCorrection);
    EXPECT_TRUE(s.state().liveface);
    EXPECT_TRUE(s.state().facefrompath);
    EXPECT_FALSE(s.replayCam().startrec);
    EXPECT_TRUE(Shown(c.loading));
    EXPECT_FALSE(Shown(c.saveloading));
    EXPECT_EQ(s.engine.screen().width(), 720);
    EXPECT_EQ(s.engine.screen().height(), 1280);
  }
}

TEST(WithoutPathMessage, TakesTheWholeArgumentAsTheVideoAndStartsNoAudioOrRecording) {
  // The file name itself would split into seven fields, ending in 640 and "480.avi", so any
  // attempt to parse the argument would show. The clip is really copied to that name because the
  // set-up has to open it.
  const fs::path video = Media().dir / "clip#1#2#a.wav#0#640#480.avi";
  fs::copy_file(Media().clip, video, fs::copy_options::overwrite_existing);
  SessionFixture s(HostedOptions());
  VideoCaptureVizorel& c = s.compositor();
  // A size other than the fixture's 720 x 1280, put into effect by the step, so that a resolution
  // request by the start would be visible at the end.
  s.engine.screen().SetResolution(1080, 1920);
  s.engine.Step();
  c.facemaskpath = "/p/earlier.jpg";
  const size_t before = s.log.texts().size();

  c.fromandroidwithoutpath(video.string());
  // Read before any frame runs: this start performs its set-up inside the call, whereas
  // fromandroidmain needs frames to pass before its set-up is done.
  const auto lines = LinesSince(s.log, before);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"fromandroid path" + video.string(), "isfirsttime  false;",
                                      "capture path" + video.string(), "capture.isOpened() true"}));
  EXPECT_EQ(c.couple_avi_filepath, video.string());
  EXPECT_EQ(c.facemaskpath, "");
  EXPECT_FALSE(s.state().facefrompath);
  EXPECT_TRUE(s.state().liveface) << "the recording controllers must keep out of this session";
  EXPECT_EQ(CountLines(s.log, "LoadImage2 "), 1);
  ASSERT_FALSE(c.faceMaskDatas.empty());
  // Compares texture identity, not content: the built-in mask shows the first record's own image
  // object, not a copy of it.
  EXPECT_EQ(CompositorProbe(c).faceMaskTexture(), c.faceMaskDatas[0]->image);

  s.engine.RunFrames(3);
  EXPECT_EQ(s.engine.screen().width(), 1080) << "no resolution request";
  EXPECT_EQ(s.engine.screen().height(), 1920);
  EXPECT_GE(c.TemplatePosition(), 3) << "the loop composes the clip's frames";
  EXPECT_EQ(CountLines(s.log, "save"), 0);
  EXPECT_FALSE(s.replayCam().startrec);
  for (const auto& line : s.log.texts()) EXPECT_NE(line.rfind("LoadSlideshowAudio", 0), 0u) << line;
}

// The first set-up after each start message builds a new mask mesh template, extended over the
// forehead when that is on; a further set-up only copies the current one.
TEST(StartMessage, EachStartInOneSceneLifeBuildsAFreshTemplate) {
  SessionFixture s(HostedOptions());
  VideoCaptureVizorel& c = s.compositor();
  const CompositorProbe probe(c);
  const std::string video = Media().clip.string();
  const std::string p =
      StartParameters(video, Media().photo.string(), 30, Media().tone.string(), "0", 720, 1280);
  // Logged once for each new template, so counting this line counts the templates built.
  const std::string built = "isfirsttime  false;";
  auto* overlay = c.sceneObject().GetComponent<TrackedMeshOverlay>();
  ASSERT_NE(overlay, nullptr);
  // The strong pointers taken in this test keep each template alive. The identity checks therefore
  // compare distinct live objects, and a freed address cannot be reused and look like the same
  // template.
  const engine::SceneObjectPtr original = overlay->baseObject();
  ASSERT_EQ(VertexCount(original), 68);

  c.fromandroidmain(p);
  ASSERT_TRUE(StepUntilSetUp(s, video, 1));
  EXPECT_EQ(CountLines(s.log, built), 1);
  // The flag reads the other way round from its name: the start message sets it to false, the
  // set-up builds a template while it is false, and then leaves it true so that later set-ups only
  // copy.
  EXPECT_TRUE(probe.isfirsttime());
  const engine::SceneObjectPtr first = probe.newBaseObject().lock();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, original);
  EXPECT_EQ(first->name(), "CustomFaceMaskTrackedMesh");
  EXPECT_EQ(overlay->baseObject(), first);
  // 68 landmark vertices plus five for the forehead.
  EXPECT_EQ(VertexCount(first), 73);
  EXPECT_EQ(VertexCount(original), 68) << "the scene's template is copied, never changed";

  // A set-up without a new message: a plain copy of the current template, no new template.
  c.fromandroidwithoutpath(video);
  EXPECT_EQ(CountLines(s.log, built), 1);
  // The probe still finds the template built after the message, while the overlay has moved on to
  // a copy. Both carry the same name, so only the pointers tell them apart.
  EXPECT_EQ(probe.newBaseObject().lock(), first);
  const engine::SceneObjectPtr copy = overlay->baseObject();
  EXPECT_NE(copy, first);
  EXPECT_EQ(copy->name(), "CustomFaceMaskTrackedMesh");
  EXPECT_EQ(VertexCount(copy), 73);

  // The second message builds again, from the already extended template.
  c.fromandroidmain(p);
  EXPECT_FALSE(probe.isfirsttime());
  // The count covers the whole scene life: the first message's set-up, the direct one in between,
  // and now the third.
  ASSERT_TRUE(StepUntilSetUp(s, video, 3)) << ::testing::PrintToString(s.log.texts(LogLevel::Error));
  EXPECT_EQ(CountLines(s.log, built), 2);
  const engine::SceneObjectPtr second = probe.newBaseObject().lock();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_NE(second, copy);
  EXPECT_EQ(overlay->baseObject(), second);
  // Still 73, not 78: extending a template that already has its forehead vertices must not add
  // another five.
  EXPECT_EQ(VertexCount(second), 73);
  EXPECT_TRUE(s.log.texts(LogLevel::Error).empty()) << ::testing::PrintToString(s.log.texts(LogLevel::Error));
  EXPECT_EQ(CountLines(s.log, "loading called "), 3) << "every set-up prepared its mask";
}

TEST(SetUp, OrthographicSizeFitsTheFrameToTheScreen) {
  struct Case {
    int width, height;
    float size;
  };
  // The size is half the visible height, and the frame is 320 x 240. On a screen narrower than 4:3
  // the width decides: 720 x 1280 shows 320 * 1280 / 720 = 568.89 units of height, half of which
  // is 284.44. For 1280 x 720 the same formula would give 90 and cut off the top and bottom, so
  // half the frame height, 120, is used. At exactly 4:3 both rules give 120.
  const Case cases[] = {
      {720, 1280, 320.0f * 1280.0f / 720.0f * 0.5f},  // about 284.44: the frame spans the width
      {1080, 1920, 320.0f * 1920.0f / 1080.0f * 0.5f},
      {600, 800, 320.0f * 800.0f / 600.0f * 0.5f},  // about 213.33
      {1280, 720, 120},                             // wider than 4:3: the frame spans the height
      {960, 720, 120},                              // exactly 4:3
  };
  // Checks the table's formula against a number worked out separately, since the other
  // expectations repeat the same arithmetic.
  EXPECT_NEAR(cases[0].size, 284.44f, 0.01f);
  SessionFixture s(HostedOptions());
  VideoCaptureVizorel& c = s.compositor();
  engine::Camera* camera = s.engine.world().FindWithTag("MainCamera")->GetComponent<engine::Camera>();
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + " x " + std::to_string(k.height));
    s.engine.screen().SetResolution(k.width, k.height);
    s.engine.Step();
    // Clears the previous row's result. The last two rows both expect 120, so a set-up that left
    // the camera alone would otherwise pass the second of them.
    camera->orthographicSize = 1;
    c.fromandroidwithoutpath(Media().clip.string());
    EXPECT_FLOAT_EQ(camera->orthographicSize, k.size);
    EXPECT_EQ(c.transform().localScale.x, 320.0f);
    EXPECT_EQ(c.transform().localScale.y, 240.0f);
  }
}

// Whatever the toggles showed before, after the set-up each shows its option, including the colour
// correction that the mode flag chose.
TEST(SetUp, TogglesShowTheOptionsInForceAfterTheStartMessage) {
  using V = VideoCaptureVizorel;
  // Member pointers pair each toggle with the option it displays, so one loop can compare all the
  // pairs on whichever compositor the current session has.
  struct OptionToggle {
    engine::Ref<engine::Toggle> V::*toggle;
    bool V::*option;
  };
  const OptionToggle pairs[] = {
      {&V::useDlibFaceDetecterToggle, &V::useDlibFaceDetecter},
      {&V::enableNoiseFilterToggle, &V::enableNoiseFilter},
      {&V::enableColorCorrectionToggle, &V::enableColorCorrection},
      {&V::filterNonFrontalFacesToggle, &V::filterNonFrontalFaces},
      {&V::displayFaceRectsToggle, &V::displayFaceRects},
      {&V::displayDebugFacePointsToggle, &V::displayDebugFacePoints},
  };
  for (const char* flag : {"0", "1"}) {
    SCOPED_TRACE(std::string("flag ") + flag);
    const bool correct = std::string(flag) != "0";
    SessionFixture s(HostedOptions());
    V& c = s.compositor();
    // Toggles left opposite to what the session will use.
    c.enableColorCorrectionToggle->set_isOn(!correct);
    // Set on the options, not on their toggles, and tied to the flag so that the two runs cover
    // both values of each.
    c.enableNoiseFilter = correct;
    c.displayFaceRects = correct;
    const std::string video = Media().clip.string();
    c.fromandroidmain(
        StartParameters(video, Media().photo.string(), 30, Media().tone.string(), flag, 720, 1280));
    // The wait is needed because the toggles are brought into line by the set-up, not by the
    // message.
    ASSERT_TRUE(StepUntilSetUp(s, video));
    EXPECT_EQ(c.enableColorCorrection, correct);
    EXPECT_EQ(c.extendForehead, !correct);
    for (const OptionToggle& t : pairs) EXPECT_EQ((c.*t.toggle)->isOn(), c.*t.option);
    // The loop above only proves that toggle and option agree. These lines compare with the
    // expected value itself, which a pair that is wrong in the same way would fail.
    EXPECT_EQ(c.enableColorCorrectionToggle->isOn(), correct);
    EXPECT_EQ(c.displayFaceRectsToggle->isOn(), correct);
    EXPECT_EQ(CountLines(s.log, correct ? "enableNoiseFilter: True" : "enableNoiseFilter: False"), 1);
    // The mode reaches the mask as well: colour correction leaves the 68 landmarks, while forehead
    // extension adds five.
    EXPECT_EQ(CompositorProbe(c).faceLandmarkPointsInMask()->size(), correct ? 68u : 73u);
  }
}

// Leaving the scene before any set-up: the working objects were never made, so teardown has only
// the video reader to release, and it says nothing. The camera scene is the live scene, whose own
// compositor starts after the old one is gone.
TEST(Teardown, BeforeAnySetUpIsQuiet) {
  struct Case {
    const char* how;
    std::string method;  // a host message, or "" to destroy the compositor's object
    bool liveSceneAfter;
  };
  const Case cases[] = {
      {"object destroyed", "", false},
      {"still-image scene", "fromandroid", false},
      {"camera scene", "fromandroid2", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.how);
    SessionFixture s(HostedOptions());
    const size_t before = s.log.texts().size();
    if (k.method.empty())
      s.engine.world().Destroy(s.compositor().sceneObject());
    else
      ASSERT_TRUE(s.engine.SendMessage("VideoCaptureVizorel", k.method, "ignored"));
    s.engine.RunFrames(2);
    const auto lines = LinesSince(s.log, before);
    if (k.liveSceneAfter) {
      ASSERT_NE(VideoCaptureVizorel::_instace, nullptr);
      ASSERT_FALSE(lines.empty());
      // The first new line already belongs to the new scene's compositor, which shows that the old
      // one logged nothing on its way out.
      EXPECT_EQ(lines.front(), "else ");
      EXPECT_NE(ReplayCamVideo::_instace, nullptr);
    } else {
      // The static pointer must be cleared along with the compositor, or later code would reach a
      // destroyed object through it.
      EXPECT_EQ(VideoCaptureVizorel::_instace, nullptr);
      EXPECT_EQ(lines, std::vector<std::string>{});
    }
    // Destroying only the compositor's object does not unload the scene, so the checks on the
    // scene's other objects apply only to a real switch.
    if (!k.method.empty() && !k.liveSceneAfter) {
      EXPECT_EQ(s.engine.world().Find("VideoCaptureVizorel"), nullptr);
      EXPECT_EQ(StackManger::_instace, nullptr);
    }
    // Neither target scene has this recording controller. The live scene brings ReplayCamVideo
    // instead, as checked above.
    if (!k.method.empty()) {
      EXPECT_EQ(ReplayCam::_instace, nullptr);
    }
  }
}

// Reloading the compositor scene starts everything afresh: a new compositor asks for the splash
// again, and a new session state holds its initial values.
TEST(Teardown, ReloadBeforeAnySetUpStartsTheSceneAfresh) {
  // The button and the host message are two ways to the same reload and must leave the same
  // result.
  for (const bool byButton : {false, true}) {
    SCOPED_TRACE(byButton ? "button" : "host message");
    SessionFixture s(HostedOptions());
    // Marks the old objects with values that differ from the initial ones, so finding the initial
    // values later proves that the objects are new.
    s.compositor().videolenth = "from the old scene";
    s.state().liveface = false;
    s.state().facemasknumber = 4;
    const size_t before = s.log.texts().size();
    if (byButton)
      s.compositor().OnVideoCaptureVizorelButtonClick();
    else
      ASSERT_TRUE(s.engine.SendMessage("VideoCaptureVizorel", "fromandroid1", "ignored"));
    s.engine.Step();
    ASSERT_NE(VideoCaptureVizorel::_instace, nullptr);
    // The compositor is fetched again after the step, because a reference taken before the reload
    // would point to a destroyed object.
    EXPECT_EQ(s.compositor().videolenth, "11");
    EXPECT_EQ(LinesSince(s.log, before), std::vector<std::string>{"else "});
    // One call from the first scene start and one from the reload. The host object outlives the
    // scene, so its count carries on.
    EXPECT_EQ(s.host->splashCalls(), 2);
    EXPECT_TRUE(s.state().liveface);
    EXPECT_EQ(s.state().facemasknumber, 0);
    EXPECT_TRUE(s.state().facefrompath);
  }
}

}  // namespace
}  // namespace facereel
