// Settings and mask-record JSON: any bytes are parsed with bounded nesting, and a parsed list of
// records is read or refused with FaceMaskDataFormatError, never a crash or another exception.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/json_text.h"
#include "mask/face_mask_data_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Image paths are opened: keep the fuzzer away from files that block or never end.
  for (const char* special : {"/dev", "/proc", "/sys", "/run"})
    if (text.find(special) != std::string_view::npos) return 0;
  std::string error;
  const auto value = facereel::engine::ParseJson(text, error);
  if (!value) return 0;
  const nlohmann::json& records =
      value->is_object() && value->contains("faceMaskDatas") ? (*value)["faceMaskDatas"] : *value;
  try {
    facereel::FaceMaskDatasFromJson(records, std::filesystem::temp_directory_path() / "facereel-fuzz-empty");
  } catch (const facereel::FaceMaskDataFormatError&) {
  }
  return 0;
}
