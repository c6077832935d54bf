/*
 * Cuts a typed assignment into object, key and value in one pass over the text.
 */
#include "engine/core/text_fields.h"

namespace facereel::engine {

std::optional<Assignment> SplitAssignment(std::string_view text, std::string_view defaultObject) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) return std::nullopt;
  Assignment a{std::string(defaultObject), std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
  // "A.b.c=1=2" gives object "A", key "b.c", value "1=2"; dots in the value are not looked at.
  if (const size_t dot = a.key.find('.'); dot != std::string::npos) {
    a.object = a.key.substr(0, dot);
    a.key.erase(0, dot + 1);
  }
  return a;
}

}  // namespace facereel::engine
