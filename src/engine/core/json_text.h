#pragma once
// JSON from files and the command line, with a bound on nesting. Copying or walking a parsed value
// recurses once per level, so a file of a few hundred thousand '[' would exhaust the stack long after
// parsing; the parser refuses such depth as it reads, before anything is built from it.
#include <istream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facereel::engine {

// Deeper than anything the settings and mask records need (about six levels).
inline constexpr int kMaxJsonDepth = 32;

// Ensures: the value, or nothing with `error` set to one line (the parser's own message without its
// exception tag, or "nested deeper than 32 levels").
std::optional<nlohmann::json> ParseJson(std::string_view text, std::string& error);
std::optional<nlohmann::json> ParseJson(std::istream& in, std::string& error);
// The same; a key an object gives twice (the parser keeps its last value) goes to `repeated` as its
// path ("VideoCaptureVizorel.maxFrame"), once for each repetition.
std::optional<nlohmann::json> ParseJson(std::istream& in, std::string& error,
                                        std::vector<std::string>& repeated);

}  // namespace facereel::engine
