#pragma once
// "Did you mean ...?" for a name the user mistyped: an option, a command, a setting.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facereel::engine {

// Edits (insert, delete, replace, swap two neighbours) that turn `a` into `b`, letter case ignored.
int EditDistance(std::string_view a, std::string_view b);

// Ensures: the name of `known` closest to `typed`, if it is close enough to be the one meant (at most
// one edit in four letters, and at least one); nothing otherwise, for fewer than three letters (dashes
// aside) or when `typed` is itself known. A
// known name that `typed` begins (an abbreviation) counts as close. Ties go to the first listed.
std::optional<std::string> ClosestName(std::string_view typed, const std::vector<std::string>& known);

}  // namespace facereel::engine
