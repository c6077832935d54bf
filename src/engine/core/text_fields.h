#pragma once
// Readers for the short texts that users and the host type: whole numbers ("720", " 5 ") and
// assignments of the form [Object.]key=value. Each caller keeps its own messages for what they refuse.
//
//   ParseWholeNumber("1080")                  -> 1080
//   ParseWholeNumber(" 23", Blanks::Allowed)  -> 23
//   SplitAssignment("StackManger.facemasknumber=2", "VideoCaptureVizorel")
//                                             -> {"StackManger", "facemasknumber", "2"}
#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace facereel::engine {

enum class Blanks { Refused, Allowed };

// Ensures: the number `text` spells in decimal digits with an optional leading '-', when it fits
// Int; with Blanks::Allowed, blanks before and after it are skipped. Nothing for anything else.
template <std::integral Int = int>
std::optional<Int> ParseWholeNumber(std::string_view text, Blanks blanks = Blanks::Refused) {
  if (blanks == Blanks::Allowed) {
    const size_t first = text.find_first_not_of(' ');
    text = first == std::string_view::npos ? std::string_view()
                                           : text.substr(first, text.find_last_not_of(' ') - first + 1);
  }
  Int value{};
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (text.empty() || error != std::errc() || end != last) return std::nullopt;
  return value;
}

struct Assignment {
  std::string object, key, value;
};

// Ensures: `text` split at its first '=' into key and value, and the key at its first '.' into
// object and key (the object is `defaultObject` when the key has no '.'). Nothing when `text` has no
// '=' or nothing before it.
std::optional<Assignment> SplitAssignment(std::string_view text, std::string_view defaultObject);

}  // namespace facereel::engine
