// The scene settings table: it reaches every field it names, its defaults are the scene's, it refuses
// unknown names and wrong values with one line naming the field, and the README shows its defaults.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "compositor/scene_settings.h"
#include "compositor/video_capture_vizorel.h"
#include "compositor/web_cam_scene.h"
#include "engine/scene/engine.h"
#include "host/stack_manger.h"
#include "mask/tracked_mesh_overlay.h"
#include "recording/replay_cam_video.h"

namespace facereel {
namespace {

using nlohmann::json;

// The object of the live scene (the fullest scene) that a table entry's object names.
const void* SceneObjectFor(engine::World& world, const std::string& object) {
  // The overlay and the compositor component hang on the same world object, so one lookup serves
  // both names.
  auto* quad = world.Find("VideoCaptureVizorel");
  if (object == "StackManger") return world.Find("StackManger")->GetComponent<StackManger>();
  if (object == "TrackedMeshOverlay") return quad->GetComponent<TrackedMeshOverlay>();
  if (object == "VideoCaptureVizorel") return quad->GetComponent<VideoCaptureVizorel>();
  if (object == "ReplayCamVideo") return world.Find("ReplayCamVideo")->GetComponent<ReplayCamVideo>();
  // An object name without a branch above gives null, which stops the field test at its ASSERT_NE.
  // A new object in the settings table therefore needs its own line here.
  return nullptr;
}

// A value of the field's type that differs from its default and lies in its range.
json OtherValue(const SceneSetting& s) {
  switch (s.type) {
    case SettingType::Bool:
      return !s.defaultValue.get<bool>();
    case SettingType::Int:
      // Moving up from the default keeps clear of lower limits such as poolSize's "at least 1".
      return s.defaultValue.get<int>() + 3;
    case SettingType::Float:
      // The midpoint of default and maximum stays within the limit: a maximum of 1 and a default
      // of 0.5 would give 0.75. It differs from the default only while the default is below the
      // maximum.
      return s.max ? (*s.max + s.defaultValue.get<double>()) / 2 : 7.5;
    case SettingType::Text:
      return s.defaultValue.get<std::string>() + "x";
    case SettingType::List:
      return json::array();
  }
  return {};
}

// Runs the scene twice, once with no settings and once with every applicable field changed, and
// reads each field back from the live object through the table's own read.
TEST(SceneSettings, ASceneWithoutSettingsHasTheDefaultsAndSettingsReachEveryField) {
  json changed = json::object();
  // Entries without an apply function have no field to reach in the scene, so they are left out
  // here and in the check below.
  for (const auto& s : SceneSettings())
    if (s.apply) changed[s.object][s.field] = OtherValue(s);
  ASSERT_EQ(ValidateSceneSettings(changed), std::nullopt);
  for (const json& settings : {json::object(), changed}) {
    // A new engine for each run keeps values set by one scene from showing up in the next.
    engine::Engine engine;
    BuildWebCamScene(engine.world(), settings);
    for (const auto& s : SceneSettings()) {
      if (!s.apply) continue;
      SCOPED_TRACE(s.object + "." + s.field);
      const void* object = SceneObjectFor(engine.world(), s.object);
      ASSERT_NE(object, nullptr);
      // Empty settings mark the first run, where the table's defaults must be what the built scene
      // holds.
      const json expected = settings.empty() ? s.defaultValue : changed[s.object][s.field];
      // Floats are narrowed before comparing, because a decimal such as 0.1 differs between float
      // and double and exact JSON equality could fail on it.
      if (s.type == SettingType::Float)
        EXPECT_FLOAT_EQ(s.read(object).get<float>(), expected.get<float>());
      else
        EXPECT_EQ(s.read(object), expected);
    }
  }
}

TEST(SceneSettings, RefusesUnknownNamesAndWrongValuesInOneLineNamingTheField) {
  // Each text is paired with its whole message, or nullopt where it is accepted. The accepted rows
  // show that a top-level settingsFolder is no unknown object, and that a whole 1 passes for a
  // fraction whose upper limit of 1 is included. The value 4294967296 is 2 to the 32nd, which
  // would wrap to 0 if cut to 32 bits instead of being refused.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"VideoCaptureVizorel": {"enableNoiseFilter": false}, "StackManger": {"facemasknumber": 1},
          "settingsFolder": "/x"})",
       std::nullopt},
      {R"({"VideoCaptureVizorel": {"frontalFaceRateLowerLimit": 1, "maskFeather": 0.25}})", std::nullopt},
      {R"({"VideoCaptureVizorl": {}})",
       "unknown settings object VideoCaptureVizorl (did you mean VideoCaptureVizorel?)"},
      {R"({"Nothing": {}})", "unknown settings object Nothing"},
      {R"({"VideoCaptureVizorel": {"enableNoiseFiltr": true}})",
       "unknown setting VideoCaptureVizorel.enableNoiseFiltr (did you mean "
       "VideoCaptureVizorel.enableNoiseFilter?)"},
      {R"({"VideoCaptureVizorel": {"facemasknumber": 1}})",
       "unknown setting VideoCaptureVizorel.facemasknumber (did you mean StackManger.facemasknumber?)"},
      {R"({"VideoCaptureVizorel": {"enableNoiseFilter": "yes"}})",
       "the setting VideoCaptureVizorel.enableNoiseFilter must be true or false (got \"yes\")"},
      {R"({"TrackedMeshOverlay": {"poolSize": 2.5}})",
       "the setting TrackedMeshOverlay.poolSize must be a whole number (got 2.5)"},
      {R"({"TrackedMeshOverlay": {"poolSize": 0}})",
       "the setting TrackedMeshOverlay.poolSize must be at least 1 (got 0)"},
      {R"({"StackManger": {"facemasknumber": 4294967296}})",
       "the setting StackManger.facemasknumber is beyond a whole number's range (got 4294967296)"},
      {R"({"VideoCaptureVizorel": {"frontalFaceRateLowerLimit": 1.5}})",
       "the setting VideoCaptureVizorel.frontalFaceRateLowerLimit must be between 0 and 1 (got 1.5)"},
      {R"({"VideoCaptureVizorel": {"videolenth": 11}})",
       "the setting VideoCaptureVizorel.videolenth must be text (got 11)"},
      {R"({"VideoCaptureVizorel": {"faceMaskDatas": {}}})",
       "the setting VideoCaptureVizorel.faceMaskDatas must be a list (got {})"},
      {R"({"StackManger": 1})", "the settings of StackManger must be a JSON object of its fields"},
  };
  for (const auto& [text, problem] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ValidateSceneSettings(json::parse(text)), problem);
  }
}

TEST(SceneSettings, SetReadsTheValueAsTheFieldsTypeAndRefusesWhatDoesNotFit) {
  json settings = json::object();
  // A bare field name belongs to VideoCaptureVizorel, and another object's field needs its prefix.
  // All the calls write into the same JSON, so the check below sees them together.
  for (const char* set : {"enableNoiseFilter=false", "StackManger.facemasknumber=2", "videolenth=15",
                          "frontalFaceRateLowerLimit=0.5", "faceMaskDatas=[]"})
    EXPECT_EQ(SetSceneSetting(settings, set), std::nullopt) << set;
  // The table's type decides how the text is read: videolenth=15 becomes the text "15", while
  // facemasknumber=2 becomes a number.
  EXPECT_EQ(settings, json::parse(R"({"VideoCaptureVizorel": {"enableNoiseFilter": false, "videolenth": "15",
      "frontalFaceRateLowerLimit": 0.5, "faceMaskDatas": []}, "StackManger": {"facemasknumber": 2}})"));

  const json before = settings;
  // Forty brackets pass the limit of 32 and are never closed. The expected message speaks of
  // depth, so nesting has to be judged before the broken syntax is reported.
  const std::string deep = "faceMaskDatas=" + std::string(40, '[');
  // Text that cannot be read as the field's type is quoted as typed, as in '3.5', while a value
  // that reads but lies out of range is shown as a number, as in 0. A bare facemasknumber is not
  // looked up in other objects; its owner is only suggested.
  const std::pair<std::string, std::string> refused[] = {
      {"enableNoiseFilter=yes",
       "--set: the setting VideoCaptureVizorel.enableNoiseFilter must be true or false (got 'yes')"},
      {"TrackedMeshOverlay.poolSize=3.5",
       "--set: the setting TrackedMeshOverlay.poolSize must be a whole number (got '3.5')"},
      {"TrackedMeshOverlay.interval=0",
       "--set: the setting TrackedMeshOverlay.interval must be at least 1 (got 0)"},
      {"maskFeather=nan", "--set: the setting VideoCaptureVizorel.maskFeather must be a number (got 'nan')"},
      {"facemasknumber=1",
       "--set: unknown setting VideoCaptureVizorel.facemasknumber (did you mean "
       "StackManger.facemasknumber?)"},
      {"StackManager.facemasknumber=1",
       "--set: unknown settings object StackManager (did you mean StackManger?)"},
      {deep, "--set VideoCaptureVizorel.faceMaskDatas: the value is nested deeper than 32 levels"},
      {"=1", "--set takes [Object.]field=value, got '=1'"},
  };
  for (const auto& [set, problem] : refused) {
    SCOPED_TRACE(set);
    const auto got = SetSceneSetting(settings, set);
    // An accepted value must end the test here, since the next line dereferences the optional.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, problem);
    // A refused set leaves the JSON untouched, without even an empty object added for the name it
    // mentioned.
    EXPECT_EQ(settings, before);
  }
}

TEST(SceneSettings, TheReadmeShowsEveryFieldWithItsDefault) {
  // If the README cannot be opened the text stays empty, and the search for the heading below
  // fails the test.
  std::ifstream in(std::string(FACEREEL_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const size_t section = readme.find("### Scene settings");
  ASSERT_NE(section, std::string::npos);
  // Searching from the heading skips JSON blocks earlier in the README. The 8 is the length of the
  // opening fence with its newline, so the search for the closing fence starts past it.
  const size_t begin = readme.find("```json\n", section), end = readme.find("```\n", begin + 8);
  const json example = json::parse(readme.substr(begin + 8, end - begin - 8));
  ASSERT_EQ(ValidateSceneSettings(example), std::nullopt);
  for (const auto& s : SceneSettings()) {
    // Lists are held only to the validation above, so the README may show an example list that
    // differs from the default.
    if (s.type == SettingType::List) continue;
    SCOPED_TRACE(s.object + "." + s.field);
    // The example is const, and indexing a const JSON object by a missing key is undefined, so
    // both names are checked first.
    ASSERT_TRUE(example.contains(s.object) && example[s.object].contains(s.field));
    EXPECT_EQ(example[s.object][s.field], s.defaultValue);
  }
}

}  // namespace
}  // namespace facereel
