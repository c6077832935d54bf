/*
 * Turns JSON into FaceMaskData records and rejects bad input with a message instead of guessing.
 * LoadFaceMaskDatas parses the file and passes the list to FaceMaskDatasFromJson, which gives each
 * entry to a short-lived RecordReader; FaceMaskDataFromJson does so for a single entry. The reader
 * starts from a default record and overwrites the fields that are present, checking type, size and
 * range before converting. Its checks report through Fail, which puts the record's label in front,
 * so the caller learns which record was wrong.
 */
#include "mask/face_mask_data_json.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/json_text.h"
#include "mask/built_in_masks.h"

namespace facereel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class RecordReader {
 public:
  RecordReader(const json& entry, const fs::path& imageFolder, std::string label)
      : entry_(entry), imageFolder_(imageFolder), label_(std::move(label)) {}

  FaceMaskDataPtr Read() const {
    if (entry_.is_null()) return nullptr;
    if (!entry_.is_object()) Fail("must be an object or null");
    // Checked before any field is read, so a misspelt key such as "facerect" is reported rather
    // than silently leaving the default in place.
    for (const auto& [key, value] : entry_.items()) {
      if (key != "image" && key != "isDynamicMode" && key != "enableColorCorrection" && key != "faceRect" &&
          key != "landmarkPoints")
        Fail("has an unknown field \"" + key + "\"");
    }
    // The new record already holds the defaults, so a field that is absent or null keeps them.
    auto data = std::make_shared<FaceMaskData>();
    if (Has("image")) data->image = ReadImage(entry_["image"]);
    if (Has("isDynamicMode")) data->isDynamicMode = ReadBool("isDynamicMode");
    if (Has("enableColorCorrection")) data->enableColorCorrection = ReadBool("enableColorCorrection");
    if (Has("faceRect")) data->faceRect = ReadRect(entry_["faceRect"]);
    if (Has("landmarkPoints")) data->landmarkPoints = ReadPoints(entry_["landmarkPoints"]);
    return data;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw FaceMaskDataFormatError(label_ + " " + what);
  }

  // Must come before entry_[key] is used: on a const json object, operator[] with a missing key is
  // undefined behaviour.
  bool Has(const char* key) const { return entry_.contains(key) && !entry_[key].is_null(); }

  bool ReadBool(const char* key) const {
    if (!entry_[key].is_boolean()) Fail("field \"" + std::string(key) + "\" must be true or false");
    return entry_[key].get<bool>();
  }

  std::shared_ptr<engine::Texture> ReadImage(const json& value) const {
    if (!value.is_string() || value.get<std::string>().empty())
      Fail("field \"image\" must be the image's file name or path");
    fs::path path = value.get<std::string>();
    // With imageFolder "masks", "panda.png" becomes "masks/panda.png"; an absolute path is kept.
    if (path.is_relative()) path = imageFolder_ / path;
    // The error_code overloads report errors without throwing; a path that does not exist passes
    // this test and fails at the open below.
    std::error_code error;
    // A folder or a device would fail deep inside the stream, or never end.
    if (fs::exists(path, error) && !fs::is_regular_file(path, error))
      Fail("field \"image\" must name an image file, not a folder or device: " + path.string());
    std::ifstream file(path, std::ios::binary);
    if (!file) Fail("image file cannot be read: " + path.string());
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    auto texture = std::make_shared<engine::Texture>(8, 8, engine::TextureFormat::RGBA32);
    engine::DecodedImage facts;
    if (!texture->LoadImage(bytes, engine::ImageLimits{}, &facts)) {
      if (facts.tooLarge)
        Fail("image file is " + std::to_string(facts.statedWidth) + " x " +
             std::to_string(facts.statedHeight) + " pixels, beyond the limit of " +
             std::to_string(engine::kDefaultMaxImagePixels / 1'000'000) + " megapixels: " + path.string());
      Fail("image file cannot be decoded: " + path.string());
    }
    texture->name = path.stem().string();
    return texture;
  }

  // An unknown name or an array of the wrong shape falls through to the last Fail; four numbers
  // with one out of range, such as [0, 0, 70000, 10], get the range message instead.
  engine::Rect ReadRect(const json& value) const {
    if (value.is_string()) {
      const std::string name = value.get<std::string>();
      if (name == "default") return kDefaultMaskFaceRect;
      if (name == "panda") return kPandaMaskFaceRect;
      if (name == "anime") return kAnimeMaskFaceRect;
    } else if (value.is_array() && value.size() == 4 && AllNumbers(value)) {
      if (!AllWithinRange(value)) Fail("field \"faceRect\": " + kRangeText);
      return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>(), value[3].get<float>()};
    }
    Fail("field \"faceRect\" must be [x, y, width, height] or \"default\", \"panda\" or \"anime\"");
  }

  LandmarkPointsPtr ReadPoints(const json& value) const {
    if (value.is_string()) {
      const std::string name = value.get<std::string>();
      if (name == "default") return NewList(DefaultMaskPoints());
      if (name == "panda") return NewList(PandaMaskPoints());
      if (name == "anime") return NewList(AnimeMaskPoints());
    } else if (value.is_array()) {
      if (value.size() != 68)
        Fail("field \"landmarkPoints\" must hold 68 points, not " + std::to_string(value.size()));
      auto points = std::make_shared<LandmarkPoints>();
      points->reserve(68);
      for (size_t i = 0; i < value.size(); ++i) {
        const json& p = value[i];
        if (!p.is_array() || p.size() != 2 || !AllNumbers(p))
          Fail("field \"landmarkPoints\": point " + std::to_string(i) + " must be [x, y]");
        if (!AllWithinRange(p))
          Fail("field \"landmarkPoints\": point " + std::to_string(i) + ": " + kRangeText);
        points->push_back({p[0].get<float>(), p[1].get<float>()});
      }
      return points;
    }
    Fail(
        "field \"landmarkPoints\" must be a list of 68 [x, y] points or \"default\", \"panda\" or \"anime\"");
  }

  // Mask pictures are far smaller; beyond this, coordinates overflow the pixel arithmetic of the
  // mesh and the sampler.
  static constexpr double kMaxCoordinate = 65536;
  // Repeats kMaxCoordinate in words, so the two must be changed together.
  inline static const std::string kRangeText = "coordinates must lie from -65536 to 65536";

  // Needs numbers only, since get<double> throws json's own exception on a string or list; callers
  // test AllNumbers first. The negated <= also rejects NaN, while both limits themselves pass.
  static bool AllWithinRange(const json& array) {
    for (const auto& v : array)
      if (!(std::abs(v.get<double>()) <= kMaxCoordinate)) return false;
    return true;
  }

  static bool AllNumbers(const json& array) {
    for (const auto& v : array)
      if (!v.is_number()) return false;
    return true;
  }

  // Copies the constant set, so no two records share a list.
  static LandmarkPointsPtr NewList(const BuiltInPointSet& set) {
    return std::make_shared<LandmarkPoints>(set.begin(), set.end());
  }

  // References to the caller's objects: a reader must not outlive them, which holds here because
  // each reader is a temporary used within one expression.
  const json& entry_;
  const fs::path& imageFolder_;
  std::string label_;
};

}  // namespace

FaceMaskDataPtr FaceMaskDataFromJson(const nlohmann::json& entry, const std::filesystem::path& imageFolder) {
  return RecordReader(entry, imageFolder, "mask record").Read();
}

std::vector<FaceMaskDataPtr> FaceMaskDatasFromJson(const nlohmann::json& entries,
                                                   const std::filesystem::path& imageFolder) {
  if (!entries.is_array()) throw FaceMaskDataFormatError("mask records must be a list");
  std::vector<FaceMaskDataPtr> records;
  records.reserve(entries.size());
  // A null entry still takes its place as nullptr, so positions match the JSON list; one bad
  // record throws and no list is returned.
  for (size_t i = 0; i < entries.size(); ++i)
    records.push_back(RecordReader(entries[i], imageFolder, "mask record " + std::to_string(i)).Read());
  return records;
}

std::vector<FaceMaskDataPtr> LoadFaceMaskDatas(const std::filesystem::path& jsonFile) {
  std::ifstream file(jsonFile);
  if (!file) throw FaceMaskDataFormatError("mask record file cannot be read: " + jsonFile.string());
  std::string error;
  const auto entries = engine::ParseJson(file, error);
  if (!entries)
    throw FaceMaskDataFormatError("mask record file " + jsonFile.string() + " is not valid JSON: " + error);
  // For "masks/list.json" the folder is "masks"; a bare file name gives an empty folder, so
  // relative images are looked up in the working directory.
  return FaceMaskDatasFromJson(*entries, jsonFile.parent_path());
}

}  // namespace facereel
