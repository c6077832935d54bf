#pragma once
// Mask records from JSON, so a user can add a mask of their own without rebuilding. One record:
//   {"image": "panda.png", "isDynamicMode": false, "enableColorCorrection": true,
//    "faceRect": [17, 64, 261, 205], "landmarkPoints": [[31, 136], [23, 169], ...]}
// Every field is optional and defaults to a new record's value. "faceRect" and "landmarkPoints" also
// take the name of a built-in set: "default", "panda" or "anime". null stands for an absent record.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "mask/face_mask_data.h"

namespace facereel {

// A record that cannot be read; the message names the record, the field and what was expected.
class FaceMaskDataFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Requires: entry is an object or null; "image", when given, names a decodable image file, absolute
//   or relative to imageFolder; "landmarkPoints", when given as a list, holds exactly 68 [x, y] pairs;
//   no other keys.
// Ensures: a new record (nullptr for null) with its image decoded into a new RGBA32 texture.
// Throws FaceMaskDataFormatError on anything else.
FaceMaskDataPtr FaceMaskDataFromJson(const nlohmann::json& entry, const std::filesystem::path& imageFolder);

// The same for a list of records, in order; messages name the failing record by position.
std::vector<FaceMaskDataPtr> FaceMaskDatasFromJson(const nlohmann::json& entries,
                                                   const std::filesystem::path& imageFolder);

// Reads a JSON file holding a list of records; image paths are relative to the file's folder.
// Throws FaceMaskDataFormatError when the file cannot be read or parsed, or a record is bad.
std::vector<FaceMaskDataPtr> LoadFaceMaskDatas(const std::filesystem::path& jsonFile);

}  // namespace facereel
