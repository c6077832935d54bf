#pragma once
// The scene-editable fields: one table of (object, field, type, default, allowed range) that both
// applies settings to the scene's objects and checks them before a session starts, so that a mistyped
// name or a value of the wrong type is a one-line usage error rather than a silent default or a crash.
//
// Settings are a JSON object of scene objects and their fields:
//   {"VideoCaptureVizorel": {"enableNoiseFilter": false}, "StackManger": {"facemasknumber": 1}}
//
//   if (auto problem = ValidateSceneSettings(settings)) ...        // before the engine starts
//   ApplySceneSettings(settings, "StackManger", state);           // when the scene is built
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace facereel {

enum class SettingType { Bool, Int, Float, Text, List };

// Added to the settings by the loader: the folder relative paths in the settings start from.
inline constexpr const char* kSettingsFolderKey = "settingsFolder";

struct SceneSetting {
  std::string object;
  std::string field;
  SettingType type;
  nlohmann::json defaultValue;     // the field's value in a scene built without settings
  std::optional<double> min, max;  // allowed range of a number, both ends included
  // Writes a checked value into the object; empty for fields the scene builder reads itself.
  std::type_index target = typeid(void);
  std::function<void(void* object, const nlohmann::json& value)> apply;
  // Reads the field's value back from an object of the class `target` names.
  std::function<nlohmann::json(const void* object)> read;
};

// Ensures: every scene-editable field, grouped by object.
const std::vector<SceneSetting>& SceneSettings();
// Ensures: the field's entry, or null when the object has no such field.
const SceneSetting* FindSceneSetting(std::string_view object, std::string_view field);

// Ensures: the first problem of the settings in one line naming the object and field (unknown names
// with the closest known one, wrong types, values out of range), or nothing when they are all usable.
std::optional<std::string> ValidateSceneSettings(const nlohmann::json& settings);

// Checks the settings' fields against each other once all are set: StackManger.facemasknumber must
// be the position of a mask record (of VideoCaptureVizorel.faceMaskDatas when given, else of the
// scene's one default record). The problem in one line naming the field and its range, or nothing.
std::optional<std::string> CheckSettingsTogether(const nlohmann::json& settings);

// Sets one field from "[Object.]field=value" (a bare field belongs to VideoCaptureVizorel), the value
// read as the field's type says: true/false, a number, text as it stands, or JSON for a list.
// Ensures: the problem in one line and the settings unchanged, or nothing.
std::optional<std::string> SetSceneSetting(nlohmann::json& settings, std::string_view assignment);

// Writes into `target` every field of `object` that the settings give; the settings must have been
// validated. Requires: `target` is of the class the table names for `object`.
void ApplySceneSettings(const nlohmann::json& settings, std::string_view object, void* target,
                        std::type_index type);
template <class T>
void ApplySceneSettings(const nlohmann::json& settings, std::string_view object, T& target) {
  ApplySceneSettings(settings, object, &target, typeid(T));
}

}  // namespace facereel
