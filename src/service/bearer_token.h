#pragma once
// The shared secret that guards a service reachable from other machines: read from a file (never from
// the command line, where other users of the machine can read it), compared in constant time.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace facereel::service {

// Ensures: the file's first line without surrounding white space; nothing when the file cannot be read
//   or that line is shorter than 16 characters (a token that short is guessed).
std::optional<std::string> ReadTokenFile(const std::filesystem::path& file, std::string& problem);

// Ensures: whether `header` is "Bearer <token>"; the time taken depends on the lengths only, never on
//   where the texts differ.
bool BearerMatches(std::string_view header, std::string_view token);

}  // namespace facereel::service
