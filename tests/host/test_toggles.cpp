// The shared session state and the mask-selection toggles: what a fresh state holds, who may change
// it and for how long, what each toggle writes and logs when switched on or off, and that only the
// video toggle rebuilds the mask during the switch itself.
#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/asset_resolver.h"
#include "compositor/compositor_probe.h"
#include "host/session_entry_support.h"
#include "host/toggle_selection.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
using engine::LogLevel;
using nlohmann::json;
using testing::HostedOptions;
using testing::LinesSince;
using testing::Media;
using testing::SessionFixture;

// A toggle standing for `number`, with behaviour T on its object, started by one frame.
template <class T>
engine::Toggle& MakeSelectionToggle(SessionFixture& s, int number) {
  auto object = s.engine.world().CreateObject("Toggle" + std::to_string(number));
  auto& toggle = object->AddComponent<engine::Toggle>();
  object->AddComponent<T>().m_Text = number;
  s.engine.Step();
  EXPECT_EQ(object->GetComponent<T>()->m_Toggle.get(), &toggle);
  return toggle;
}

// Nine records: 0 to 7 keep the stored points of the demo mask picture, 8 is found in the photo.
json NineRecords() {
  json records = json::array();
  for (int i = 0; i < 8; ++i)
    records.push_back({{"image", GetFilePath("mask.jpg")}, {"isDynamicMode", false}});
  records.push_back({{"image", Media().photo.string()}, {"isDynamicMode", true}});
  return records;
}

// A desktop session set up at once on the test clip, with the nine records and the photo at hand.
struct MaskSession {
  MaskSession() {
    AssetOverrides assets;  // only while the scene starts
    assets.Set("3.mp4", Media().clip.string());
    testing::SessionFixtureOptions options;
    options.platform = engine::RuntimePlatform::Desktop;
    options.settings = json{{"VideoCaptureVizorel", {{"faceMaskDatas", NineRecords()}}}};
    s = std::make_unique<SessionFixture>(options);
    s->compositor().facemaskpath = Media().photo.string();
  }
  std::unique_ptr<SessionFixture> s;
};

TEST(StackManger, FreshStateOrSceneValuesAndALaterOneTakesOver) {
  {
    SessionFixture s(HostedOptions());
    EXPECT_EQ(s.state().facemasknumber, 0);
    EXPECT_TRUE(s.state().facefrompath);
    EXPECT_TRUE(s.state().liveface);
  }
  auto options = HostedOptions();
  options.settings =
      json{{"StackManger", {{"facemasknumber", 3}, {"facefrompath", false}, {"liveface", false}}}};
  SessionFixture s(options);
  EXPECT_EQ(s.state().facemasknumber, 3);
  EXPECT_FALSE(s.state().facefrompath);
  EXPECT_FALSE(s.state().liveface);

  auto& later = s.engine.world().CreateObject("StackManger2")->AddComponent<StackManger>();
  s.engine.Step();
  EXPECT_EQ(StackManger::_instace, &later);
  EXPECT_EQ(later.facemasknumber, 0);
}

// Only the start message clears liveface; a session without a recording leaves it, and only a new
// scene brings it back.
TEST(StackManger, LivefaceStaysClearedUntilTheSceneIsLoadedAgain) {
  SessionFixture s(HostedOptions());
  const std::string video = Media().clip.string();
  s.compositor().fromandroidmain(
      testing::StartParameters(video, Media().photo.string(), 30, Media().tone.string(), "1", 720, 1280));
  EXPECT_FALSE(s.state().liveface);
  ASSERT_TRUE(testing::StepUntilSetUp(s, video));
  EXPECT_FALSE(s.state().liveface);
  s.compositor().fromandroidwithoutpath(video);
  EXPECT_FALSE(s.state().liveface);
  ASSERT_TRUE(s.engine.SendMessage("VideoCaptureVizorel", "fromandroid1", ""));
  s.engine.Step();
  EXPECT_TRUE(s.state().liveface);
}

struct ToggleCase {
  const char* name;
  engine::Toggle& (*make)(SessionFixture&, int);
  int number;
  std::vector<std::string> onLines, offLines;
  int storedNumber;  // -1: the state keeps its number
};

// Switching on logs and stores as the table says; switching off logs at most "return " and changes
// nothing. A plain toggle only picks the next mask: the current one is not rebuilt.
TEST(ToggleSelection, OnStoresOrLogsAndOffChangesNothing) {
  const ToggleCase cases[] = {
      {"selection 10", &MakeSelectionToggle<ToggleSelection>, 10, {"ToggleValueChanged 33"}, {}, 10},
      {"selection 3", &MakeSelectionToggle<ToggleSelection>, 3, {}, {}, 3},
      {"selection 0", &MakeSelectionToggle<ToggleSelection>, 0, {}, {}, 0},
      {"live 1", &MakeSelectionToggle<ToggleSelection_live>, 1, {"phototovideo2 "}, {"return "}, -1},
      {"live 10", &MakeSelectionToggle<ToggleSelection_live>, 10, {"phototovideo1"}, {"return "}, -1},
  };
  for (const ToggleCase& k : cases) {
    SCOPED_TRACE(k.name);
    MaskSession m;
    SessionFixture& s = *m.s;
    engine::Toggle& toggle = k.make(s, k.number);
    StackManger& state = s.state();
    const engine::TexturePtr mask = CompositorProbe(s.compositor()).faceMaskTexture();
    ASSERT_NE(mask, nullptr);
    state.facemasknumber = 7;
    state.facefrompath = true;

    size_t before = s.log.texts().size();
    toggle.set_isOn(true);
    EXPECT_EQ(LinesSince(s.log, before), k.onLines);
    EXPECT_EQ(state.facemasknumber, k.storedNumber < 0 ? 7 : k.storedNumber);
    EXPECT_TRUE(state.facefrompath);
    EXPECT_EQ(CompositorProbe(s.compositor()).faceMaskTexture(), mask) << "no rebuild";

    state.facemasknumber = 5;
    state.facefrompath = false;
    before = s.log.texts().size();
    toggle.set_isOn(false);
    EXPECT_EQ(LinesSince(s.log, before), k.offLines);
    EXPECT_EQ(state.facemasknumber, 5);
    EXPECT_FALSE(state.facefrompath);
    EXPECT_EQ(CompositorProbe(s.compositor()).faceMaskTexture(), mask);
  }
}

// The video toggle picks number and source (8 means the user's photo) and the mask is rebuilt before
// the switch returns; switching it off changes nothing.
TEST(ToggleSelection, VideoToggleRebuildsTheMaskFromItsSelectionAtOnce) {
  for (const int number : {8, 2}) {
    SCOPED_TRACE(number);
    MaskSession m;
    SessionFixture& s = *m.s;
    VideoCaptureVizorel& c = s.compositor();
    const CompositorProbe probe(c);
    engine::Toggle& toggle = MakeSelectionToggle<ToggleSelection_vid>(s, number);
    ASSERT_EQ(probe.faceMaskTexture(), c.faceMaskDatas[0]->image) << "the desktop start built record 0";
    s.state().facefrompath = number != 8;

    const size_t before = s.log.texts().size();
    toggle.set_isOn(true);
    const auto lines = LinesSince(s.log, before);
    EXPECT_EQ(s.state().facemasknumber, number);
    EXPECT_EQ(s.state().facefrompath, number == 8);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "OnChangeFaceMaskButtonClick ");
    EXPECT_EQ(lines.back(), "loading called ");
    if (number == 8) {
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "Exists " + Media().photo.string()), 1);
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "LoadImage "), 1);
      ASSERT_NE(probe.faceMaskTexture(), nullptr);
      EXPECT_EQ(probe.faceMaskTexture(), probe.imgTexture());
      const cv::Mat photo = testing::LoadRgb(Media().photo);
      EXPECT_EQ(probe.faceMaskTexture()->width(), photo.cols);
      EXPECT_EQ(probe.faceMaskTexture()->height(), photo.rows);
      EXPECT_GT(probe.faceRectInMask().width, 0) << "the face was found in the photo";
    } else {
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "LoadImage2 "), 1);
      EXPECT_EQ(probe.faceMaskTexture(), c.faceMaskDatas[2]->image);
      EXPECT_EQ(probe.faceRectInMask().x, c.faceMaskDatas[2]->faceRect.x);
      ASSERT_EQ(probe.faceLandmarkPointsInMask()->size(), 73u) << "the scene's forehead option is on";
      const auto& stored = *c.faceMaskDatas[2]->landmarkPoints;
      EXPECT_TRUE(std::equal(stored.begin(), stored.end(), probe.faceLandmarkPointsInMask()->begin()));
    }
    EXPECT_TRUE(s.log.texts(LogLevel::Error).empty())
        << ::testing::PrintToString(s.log.texts(LogLevel::Error));

    const engine::TexturePtr built = probe.faceMaskTexture();
    s.state().facemasknumber = 4;
    const size_t off = s.log.texts().size();
    toggle.set_isOn(false);
    EXPECT_EQ(LinesSince(s.log, off), std::vector<std::string>{});
    EXPECT_EQ(s.state().facemasknumber, 4);
    EXPECT_EQ(probe.faceMaskTexture(), built);
  }
}

// The state's rebuild button hands over to the compositor, which builds from the current selection:
// the number a plain toggle stored is used now.
TEST(StackManger, RebuildButtonBuildsTheMaskFromTheStoredSelection) {
  MaskSession m;
  SessionFixture& s = *m.s;
  engine::Toggle& toggle = MakeSelectionToggle<ToggleSelection>(s, 5);
  toggle.set_isOn(true);
  ASSERT_EQ(CompositorProbe(s.compositor()).faceMaskTexture(), s.compositor().faceMaskDatas[0]->image);
  s.state().OnChangeFaceMaskButtonClick();
  EXPECT_EQ(CompositorProbe(s.compositor()).faceMaskTexture(), s.compositor().faceMaskDatas[0]->image)
      << "this one does nothing";
  s.state().OnChangeFaceMaskButtonClickVid();
  EXPECT_EQ(CompositorProbe(s.compositor()).faceMaskTexture(), s.compositor().faceMaskDatas[5]->image);
}

TEST(RecordingButton, SitsOnTheRecordButtonAndDoesNothing) {
  SessionFixture s(HostedOptions());
  engine::SceneObject* button = s.engine.world().Find("RecordButton");
  ASSERT_NE(button, nullptr);
  ASSERT_NE(button->GetComponent<RecordingButton>(), nullptr);
  const size_t before = s.log.texts().size();
  s.engine.RunFrames(2);
  EXPECT_FALSE(s.engine.SendMessage("RecordButton", "save1", ""));
  EXPECT_EQ(LinesSince(s.log, before),
            std::vector<std::string>{"SendMessage: no receiver for RecordButton.save1"});
  EXPECT_FALSE(s.replayCam().startrec);
}

}  // namespace
}  // namespace facereel
