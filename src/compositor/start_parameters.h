#pragma once
// The parameter string of the host's start message "fromandroidmain":
//   video#photo#length#audio#mode#width#height
// split at every '#' with empty fields kept; fields after the seventh are kept but not used.
#include <optional>
#include <string>
#include <vector>

namespace facereel {

struct StartParameters {
  std::vector<std::string> fields;  // at least 7
  int width = 0, height = 0;        // fields 5 and 6, a size the recorder can take
};

// Ensures: the fields and the screen size, or nothing with `problem` set to one line starting
// "fromandroidmain: " (too few fields, a width or height that is not a decimal integer, or a size
// beyond the recorder's limits).
std::optional<StartParameters> ParseStartParameters(const std::string& text, std::string& problem);

}  // namespace facereel
