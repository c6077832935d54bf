#include "compositor/start_parameters.h"

#include <charconv>

#include "engine/core/text_fields.h"
#include "recording/mp4_output/frame_size_limits.h"

namespace facereel {

namespace {

// Gives one field more than there are separators: "a##b" becomes "a", "", "b", and an empty string
// becomes one empty field.
std::vector<std::string> SplitFields(const std::string& s, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(separator, start);
    fields.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return fields;
}

}  // namespace

std::optional<StartParameters> ParseStartParameters(const std::string& text, std::string& problem) {
  StartParameters start{SplitFields(text, '#')};
  const auto& f = start.fields;
  // Guards f[5] and f[6] below.
  if (f.size() < 7) {
    problem =
        "fromandroidmain: expected 7 '#'-separated fields (video#photo#length#audio#mode#width#height), "
        "got " +
        std::to_string(f.size());
    return std::nullopt;
  }
  const auto width = engine::ParseWholeNumber(f[5]), height = engine::ParseWholeNumber(f[6]);
  if (!width || !height) {
    problem = "fromandroidmain: screen width and height must be decimal integers, got '" + f[5] + "' and '" +
              f[6] + "'";
    return std::nullopt;
  }
  if (auto limit = CheckFrameSize(*width, *height)) {
    problem = "fromandroidmain: " + *limit;
    return std::nullopt;
  }
  start.width = *width;
  start.height = *height;
  return start;
}

}  // namespace facereel
