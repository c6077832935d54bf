#include "compositor/scene_settings.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "compositor/video_capture_vizorel.h"
#include "engine/core/closest_name.h"
#include "engine/core/json_text.h"
#include "engine/core/text_fields.h"
#include "host/stack_manger.h"
#include "mask/face_mask_data_json.h"
#include "mask/tracked_mesh_overlay.h"
#include "recording/replay_cam_video.h"

namespace facereel {

using nlohmann::json;

namespace {

constexpr const char* kDefaultObject = "VideoCaptureVizorel";

template <class Value>
constexpr SettingType TypeOf() {
  if constexpr (std::is_same_v<Value, bool>) return SettingType::Bool;
  if constexpr (std::is_same_v<Value, int>) return SettingType::Int;
  if constexpr (std::is_same_v<Value, float> || std::is_same_v<Value, double>) return SettingType::Float;
  if constexpr (std::is_same_v<Value, std::string>) return SettingType::Text;
}

// The values of a freshly made object are the defaults: the table cannot drift from the classes.
template <class Object>
const Object& Defaults() {
  static const Object object;
  return object;
}

// Builds a row from a member pointer, which supplies the type and the default. The two lambdas
// hide the class behind void* and cast back without a check, so the row also carries
// typeid(Object) for ApplySceneSettings to compare.
template <class Object, class Value>
SceneSetting Field(const char* object, const char* field, Value Object::*member,
                   std::optional<double> min = std::nullopt, std::optional<double> max = std::nullopt) {
  return {object,
          field,
          TypeOf<Value>(),
          json(Defaults<Object>().*member),
          min,
          max,
          typeid(Object),
          [member](void* target, const json& value) {
            static_cast<Object*>(target)->*member = value.get<Value>();
          },
          [member](const void* target) { return json(static_cast<const Object*>(target)->*member); }};
}

std::vector<SceneSetting> MakeTable() {
  using V = VideoCaptureVizorel;
  const char* c = kDefaultObject;
  std::vector<SceneSetting> table = {
      Field("StackManger", "facemasknumber", &StackManger::facemasknumber, 0),
      Field("StackManger", "facefrompath", &StackManger::facefrompath),
      Field("StackManger", "liveface", &StackManger::liveface),
      Field("TrackedMeshOverlay", "poolSize", &TrackedMeshOverlay::poolSize, 1),
      Field("TrackedMeshOverlay", "interval", &TrackedMeshOverlay::interval, 1),
      Field(c, "useDlibFaceDetecter", &V::useDlibFaceDetecter),
      Field(c, "extendForehead", &V::extendForehead),
      Field(c, "makeBothEyesTransparent", &V::makeBothEyesTransparent),
      Field(c, "makeMouthTransparent", &V::makeMouthTransparent),
      Field(c, "enableNoiseFilter", &V::enableNoiseFilter),
      Field(c, "enableColorCorrection", &V::enableColorCorrection),
      Field(c, "filterNonFrontalFaces", &V::filterNonFrontalFaces),
      Field(c, "frontalFaceRateLowerLimit", &V::frontalFaceRateLowerLimit, 0, 1),
      Field(c, "displayFaceRects", &V::displayFaceRects),
      Field(c, "displayDebugFacePoints", &V::displayDebugFacePoints),
      Field(c, "prefetchFrames", &V::prefetchFrames),
      Field(c, "maxFrame", &V::maxFrame, 16),
      Field(c, "photoFace", &V::photoFace, 1),
      Field(c, "maxPhotoMegapixels", &V::maxPhotoMegapixels, 1, 1024),
      Field(c, "maskFeather", &V::maskFeather, 0, 1),
      Field(c, "skinColorMatching", &V::skinColorMatching),
      Field(c, "colorTransfer", &V::colorTransfer),
      Field(c, "boundaryBlend", &V::boundaryBlend),
      Field(c, "matchMaskSharpness", &V::matchMaskSharpness),
      Field(c, "matchGrain", &V::matchGrain),
      Field(c, "fadeInFrames", &V::fadeInFrames, 0, 60),
      Field(c, "refitLandmarks", &V::refitLandmarks),
      Field(c, "holdLostFaces", &V::holdLostFaces),
      Field(c, "sceneCutThreshold", &V::sceneCutThreshold, 0, 1),
      Field(c, "maxMaskGrowth", &V::maxMaskGrowth, 0),
      Field(c, "checkFacePlausibility", &V::checkFacePlausibility),
      Field(c, "useBlazeFaceDetector", &V::useBlazeFaceDetector),
      Field(c, "followFacesAtTheEdge", &V::followFacesAtTheEdge),
      Field(c, "smallFaceSearchInterval", &V::smallFaceSearchInterval, 0, 60),
      Field(c, "antialiasMaskEdges", &V::antialiasMaskEdges),
      Field(c, "faceSearchInterval", &V::faceSearchInterval, 1, 60),
      Field(c, "blazeFaceSearchInterval", &V::blazeFaceSearchInterval, 1, 60),
      Field(c, "starttime", &V::starttime, 0),
      Field(c, "faces", &V::faces),
      Field(c, "faceOrder", &V::faceOrder),
      Field(c, "faceMap", &V::faceMap),
      Field(c, "screenFitsTemplate", &V::screenFitsTemplate),
      Field(c, "startFrame", &V::startFrame, 0),
      Field(c, "screenWidth", &V::screenWidth, 0),
      Field(c, "screenHeight", &V::screenHeight, 0),
      Field(c, "videolenth", &V::videolenth),
      Field(c, "audiopath", &V::audiopath),
      Field("ReplayCamVideo", "recordMicrophone", &ReplayCamVideo::recordMicrophone),
  };
  // Mask records (see README, "Adding a mask"), read by the scene builder; none: the user's photo.
  table.push_back({c, "faceMaskDatas", SettingType::List, json::array(), std::nullopt, std::nullopt,
                   typeid(void), nullptr, nullptr});
  return table;
}

// Lists the objects without repeats, in the order the table first mentions them.
std::vector<std::string> ObjectNames() {
  std::vector<std::string> names;
  for (const auto& s : SceneSettings())
    if (std::find(names.begin(), names.end(), s.object) == names.end()) names.push_back(s.object);
  return names;
}

std::string NumberText(double value) {
  std::ostringstream out;
  // Streaming gives 60 where std::to_string would give 60.000000.
  out << value;
  return out.str();
}

std::string Suggestion(const std::optional<std::string>& name) {
  return name ? " (did you mean " + *name + "?)" : "";
}

// A similar name within the same object wins; failing that, the exact name under another object is
// offered. If nothing in VideoCaptureVizorel is close to poolSize, the hint becomes
// TrackedMeshOverlay.poolSize.
std::string UnknownField(std::string_view object, std::string_view field) {
  std::vector<std::string> own, elsewhere;
  for (const auto& s : SceneSettings()) {
    if (s.object == object) own.push_back(s.field);
    if (s.object != object && s.field == field) elsewhere.push_back(s.object + "." + s.field);
  }
  auto closest = engine::ClosestName(field, own);
  if (closest) *closest = std::string(object) + "." + *closest;
  if (!closest && !elsewhere.empty()) closest = elsewhere.front();
  return "unknown setting " + std::string(object) + "." + std::string(field) + Suggestion(closest);
}

const char* Expected(SettingType type) {
  switch (type) {
    case SettingType::Bool:
      return "true or false";
    case SettingType::Int:
      return "a whole number";
    case SettingType::Float:
      return "a number";
    case SettingType::Text:
      return "text";
    case SettingType::List:
      return "a list";
  }
  return "?";
}

bool HasType(const json& value, SettingType type) {
  switch (type) {
    case SettingType::Bool:
      return value.is_boolean();
    case SettingType::Int:
      // JSON keeps 3 and 3.0 apart: an Int field refuses 3.0, while a Float field takes both.
      return value.is_number_integer();
    case SettingType::Float:
      return value.is_number();
    case SettingType::Text:
      return value.is_string();
    case SettingType::List:
      return value.is_array();
  }
  return false;
}

// Returns the message for a bad value, or nothing when it is acceptable. The type is checked
// first, so the conversion to double below only ever sees a number.
std::optional<std::string> CheckValue(const SceneSetting& s, const json& value) {
  const std::string name = "the setting " + s.object + "." + s.field;
  if (!HasType(value, s.type)) {
    std::string shown = value.dump();
    // 37 characters and three dots keep the quoted value at 40.
    if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
    return name + " must be " + Expected(s.type) + " (got " + shown + ")";
  }
  if (s.type != SettingType::Int && s.type != SettingType::Float) return std::nullopt;
  const double number = value.get<double>();
  const std::string got = " (got " + value.dump() + ")";
  if ((s.min && number < *s.min) || (s.max && number > *s.max)) {
    if (s.min && s.max)
      return name + " must be between " + NumberText(*s.min) + " and " + NumberText(*s.max) + got;
    if (s.min) return name + " must be at least " + NumberText(*s.min) + got;
    return name + " must be at most " + NumberText(*s.max) + got;
  }
  // The member is an int, so a larger JSON integer would be narrowed when applied. A
  // facemasknumber of 3000000000 passes its minimum of 0 and is stopped here, above 2147483647.
  const bool fitsInt = number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max();
  if (s.type != SettingType::Int || fitsInt) return std::nullopt;
  return name + " is beyond a whole number's range" + got;
}

// The text of a --set value as the field's type reads it; nothing when it cannot be read so.
std::optional<json> ReadValue(const SceneSetting& s, const std::string& text, std::string& problem) {
  switch (s.type) {
    case SettingType::Bool:
      if (text == "true" || text == "false") return json(text == "true");
      return std::nullopt;
    case SettingType::Int: {
      // Read wider than int on purpose: 3000000000 gets through to CheckValue, which reports the
      // range instead of claiming that it is not a whole number.
      if (auto number = engine::ParseWholeNumber<long long>(text)) return json(*number);
      return std::nullopt;
    }
    case SettingType::Float: {
      double number = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      // The whole text must be used up, so "1.5x" is refused. from_chars also accepts "inf" and
      // "nan", which JSON numbers cannot express, hence the finite test.
      if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(number))
        return std::nullopt;
      return json(number);
    }
    case SettingType::Text:
      return json(text);
    case SettingType::List: {
      std::string error;
      auto value = engine::ParseJson(text, error);
      // Only the nesting error gets a message of its own; other syntax errors end as "must be a
      // list" in the caller. Valid JSON that is not a list passes here and is refused by
      // CheckValue.
      if (!value && error.rfind("nested deeper", 0) == 0) problem = "the value is " + error;
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace

const std::vector<SceneSetting>& SceneSettings() {
  // Built on first use and not changed afterwards, so the pointers FindSceneSetting returns stay
  // valid.
  static const std::vector<SceneSetting> table = MakeTable();
  return table;
}

const SceneSetting* FindSceneSetting(std::string_view object, std::string_view field) {
  for (const auto& s : SceneSettings())
    if (s.object == object && s.field == field) return &s;
  return nullptr;
}

// Stops at the first problem and returns its message; nothing means that the settings passed.
// Limits that depend on other fields are left to CheckSettingsTogether.
std::optional<std::string> ValidateSceneSettings(const json& settings) {
  if (!settings.is_object()) return "the settings must be a JSON object of scene objects";
  const std::vector<std::string> objects = ObjectNames();
  for (const auto& [object, fields] : settings.items()) {
    // This key sits beside the scene objects but is not one of them; CheckMaskRecords reads it as
    // a string.
    if (object == kSettingsFolderKey) continue;
    if (std::find(objects.begin(), objects.end(), object) == objects.end())
      return "unknown settings object " + object + Suggestion(engine::ClosestName(object, objects));
    if (!fields.is_object()) return "the settings of " + object + " must be a JSON object of its fields";
    for (const auto& [field, value] : fields.items()) {
      const SceneSetting* s = FindSceneSetting(object, field);
      if (!s) return UnknownField(object, field);
      if (auto problem = CheckValue(*s, value)) return problem;
    }
  }
  return std::nullopt;
}

// Mask records are read once before the session as well, so that a bad one is a usage error rather
// than a failure after the engine has started.
static std::optional<std::string> CheckMaskRecords(const json& settings) {
  const auto c = settings.find(kDefaultObject);
  if (c == settings.end() || !c->is_object() || !c->contains("faceMaskDatas")) return std::nullopt;
  try {
    // The records are thrown away, as only the format error matters here. Exceptions of other
    // types pass through to the caller.
    FaceMaskDatasFromJson((*c)["faceMaskDatas"], settings.value(kSettingsFolderKey, std::string(".")));
  } catch (const FaceMaskDataFormatError& e) {
    return std::string("the setting ") + kDefaultObject + ".faceMaskDatas: " + e.what();
  }
  return std::nullopt;
}

// Checks that facemasknumber picks an existing mask record, after the records themselves have been
// read. Without a faceMaskDatas list one record is assumed, so only 0 passes; with three records 0
// to 2 pass, and 3 is told "from 0 to 2".
std::optional<std::string> CheckSettingsTogether(const json& settings) {
  if (auto problem = CheckMaskRecords(settings)) return problem;
  const auto stack = settings.find("StackManger");
  if (stack == settings.end() || !stack->is_object() || !stack->contains("facemasknumber"))
    return std::nullopt;
  const json& number = (*stack)["facemasknumber"];
  if (!number.is_number_integer()) return std::nullopt;  // the field's own check reports it
  size_t records = 1;                                    // the scene's default record
  if (const auto c = settings.find(kDefaultObject); c != settings.end() && c->is_object())
    if (const auto list = c->find("faceMaskDatas"); list != c->end() && list->is_array())
      records = list->size();
  const long long value = number.get<long long>();
  if (value >= 0 && static_cast<size_t>(value) < records) return std::nullopt;
  // An empty list needs its own message, because records - 1 would wrap round to a huge number
  // below.
  if (records == 0) return "the setting StackManger.facemasknumber names a mask record, but there are none";
  return "the setting StackManger.facemasknumber must be from 0 to " + std::to_string(records - 1) +
         ", the position of a mask record (got " + number.dump() + ")";
}

// Changes `settings` only after the name, the text and the value have passed, so a refused
// assignment leaves it as it was. A later assignment to the same field replaces the earlier one.
std::optional<std::string> SetSceneSetting(json& settings, std::string_view assignment) {
  auto split = engine::SplitAssignment(assignment, kDefaultObject);
  if (!split) return "--set takes [Object.]field=value, got '" + std::string(assignment) + "'";
  const std::string &object = split->object, &field = split->key, &text = split->value;
  const std::vector<std::string> objects = ObjectNames();
  if (std::find(objects.begin(), objects.end(), object) == objects.end())
    return "--set: unknown settings object " + object + Suggestion(engine::ClosestName(object, objects));
  const SceneSetting* s = FindSceneSetting(object, field);
  if (!s) return "--set: " + UnknownField(object, field);
  std::string problem;
  auto value = ReadValue(*s, text, problem);
  if (!problem.empty()) return "--set " + object + "." + field + ": " + problem;
  if (!value)
    return "--set: the setting " + object + "." + field + " must be " + Expected(s->type) + " (got '" + text +
           "')";
  if (auto invalid = CheckValue(*s, *value)) return "--set: " + *invalid;
  if (!settings.is_object()) settings = json::object();
  // Indexing adds a null for an object not yet present, which the next line turns into an empty
  // object; fields already there are kept.
  json& fields = settings[object];
  if (!fields.is_object()) fields = json::object();
  fields[field] = std::move(*value);
  return std::nullopt;
}

// Copies the given fields of `object` into `target`, leaving members without a value untouched.
// `type` must be the class `target` really points to, since the writers cast to it blindly. Values
// must have been validated before, because converting a wrong JSON type throws.
void ApplySceneSettings(const json& settings, std::string_view object, void* target, std::type_index type) {
  auto fields = settings.find(std::string(object));
  if (fields == settings.end() || !fields->is_object()) return;
  for (const auto& s : SceneSettings()) {
    // Rows without a writer, such as faceMaskDatas, must be skipped before the class check, as
    // their typeid(void) would fail it.
    if (s.object != object || !s.apply) continue;
    // Tested before looking for a value, so a mismatched class is noticed even if the field
    // concerned was not set.
    if (s.target != type) throw std::logic_error("the settings of " + s.object + " belong to another class");
    if (auto value = fields->find(s.field); value != fields->end()) s.apply(target, *value);
  }
}

}  // namespace facereel
